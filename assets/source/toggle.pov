// The brass bat-handle toggle switch, shot from the front.
//
// Declare UP=1 for the lever thrown up, UP=0 for it thrown down. The world
// origin is the centre of the flange; the editor anchors the picture at a
// point 20 px above it on the lever's axis, in both pictures, so the switch
// body stays put when the lever is thrown and only the lever moves.

#include "common.inc"
#ifndef (UP) #declare UP = 1; #end

#declare Dist = 5200;
// Frame height and centre row are set by render.sh through the crop.
PixelCamera(0, 0, 1254, FrameH, Dist)
StudioLights(3000, 1.2, 0.35)

// Flange: a spun brass dress washer with a rounded rim.
#declare Flange = lathe {
  linear_spline 8,
  <0, 0>, <290, 0>, <290, 9>, <288.5, 13>, <285, 16>, <279, 17.6>, <270, 18>, <0, 18>
  texture { SpunBrass }
  rotate x * -90
}

// Hex nut with its corners turned off by a double chamfer, as cut on a lathe.
#declare Nut = intersection {
  prism {
    linear_sweep linear_spline 0, 62, 7,
    #declare I = 0;
    #while (I < 7)
      #if (I > 0) , #end
      <188 * cos(radians(I * 60 + 30)), 188 * sin(radians(I * 60 + 30))>
      #declare I = I + 1;
    #end
  }
  cone { <0, -1, 0>, 210, <0, 63, 0>, 150 }
  cone { <0, -1, 0>, 160, <0, 63, 0>, 220 }
  texture { Brass }
  rotate x * -90 translate <0, 0, -18>
}

// Threaded bushing: blackened steel, a fine thread cut into its side.
#declare Bushing = difference {
  cylinder { <0, 0, -78>, <0, 0, -205>, 112 }
  cylinder { <0, 0, -150>, <0, 0, -210>, 70 }
  texture {
    DarkSteel
    #if (!MASK) normal { gradient z 0.9 scale 9 } #end
  }
}

// The lever: a tapered bat ending in a ball, swung about a point inside the
// bushing. Its length is chosen so the top (or bottom) of the ball, as seen
// through the lens, falls 598 px from the flange centre.
#declare Theta = 62;
#declare LeverL = 557.5;
#declare BallR = 58;
#declare Lever = union {
  cone { <0, 0, 0>, 36, <0, LeverL - 40, 0>, 44 }
  sphere { <0, LeverL, 0>, BallR }
  texture { Brass }
  // Built pointing up the y axis, then tipped towards the camera.
  #if (UP)
    rotate x * -(90 - Theta)
  #else
    rotate x * -(90 - Theta) rotate z * 180
  #end
  translate <0, 0, -150>
}

union { object { Flange } object { Nut } object { Bushing } object { Lever } }
