// The Ombrel faceplate, lying on a light sweep, shot square-on.
//
// World x is the picture's x and world y is minus the picture's y, so a point
// named by its picture pixel (px, py) sits at <px, -py>. The plate's face is
// the plane z = 0, imaged at exactly one pixel per unit; the sweep it rests
// on is a little behind it, so the plate throws a soft shadow downwards.
//
// The silk-screen legends and dials come from plate_ink.png and the meter's
// dial from meter_face.png, both drawn by faceplate_print.py.

#include "common.inc"
#include "shapes.inc"

#macro P(X, Y) <X, -(Y), 0> #end

PixelCamera(887, -443.5, 1774, 887, 6000)

// Key: a big soft source above the camera, a little to the left, so the plate
// is lit evenly with a slow falloff towards the bottom and the shadow falls
// below the plate.
light_source {
  <650, 2300, -3400> rgb 1.45
  area_light <1400, 0, 0>, <0, 700, 0>, 6, 4
  adaptive 1 orient circular
}
light_source { <1500, -200, -3000> rgb 0.18 shadowless }
// Sheen: a large diffuser hanging between camera and plate, visible only in
// reflections. Its mirror image covers the top of the plate and fades out
// towards the middle, so the enamel glows along the top edge and the
// brushing underneath shows as streaks in that glow.
box {
  <-800, -300, 0>, <2600, 600, 1>
  texture {
    pigment { gradient y color_map { [0 rgb 0] [0.4 rgb 0.25] [1 rgb 1] } scale 900 translate -300 }
    finish { ambient 0 diffuse 0 emission 1.6 }
  }
  translate z * -3000
  no_image no_shadow
}

// -------------------------------------------------------------------- sweep
plane {
  z, 70
  texture {
    pigment { rgb <0.86, 0.86, 0.85> }
    normal { bumps 0.05 scale 4 }
    finish { ambient 0.0 diffuse 0.85 }
  }
}

// ------------------------------------------------------------------- plate
// Dark enamel over brushed steel: a very dark warm grey with fine grain and
// horizontal brush lines that show through the paint in the sheen.
#declare Paint = texture {
  pigment {
    average
    pigment_map {
      [1 granite color_map { [0 rgb <0.010, 0.010, 0.011>] [1 rgb <0.030, 0.029, 0.028>] } scale 6]
      [1 bumps color_map { [0 rgb <0.011, 0.011, 0.012>] [1 rgb <0.026, 0.026, 0.026>] } scale <320, 2.2, 2>]
    }
  }
  normal {
    average normal_map {
      [2 bumps 0.45 scale <240, 1.6, 1.6>]
      [1 granite 0.18 scale 4]
    }
  }
  finish {
    ambient 0 diffuse 0.75 specular 0
    reflection { 0.07, 0.1 }
  }
}
// Screen-printed ink: off-white, matt, slightly uneven in density.
#declare Ink = texture {
  pigment {
    bozo
    color_map { [0 rgb <0.74, 0.71, 0.62>] [1 rgb <0.82, 0.79, 0.70>] }
    scale 2.5
  }
  normal { granite 0.05 scale 3 }
  finish { ambient 0 diffuse 0.78 specular 0.05 roughness 0.1 }
}
#declare PlateTex = texture {
  image_pattern { png "plate_ink.png" interpolate 2 }
  texture_map { [0.0 Paint] [0.55 Ink] [1.0 Ink] }
  scale <1774, 887, 1> translate <0, -887, 0>
}

// Holes through the plate. The punch leaves a small chamfer where the paint
// has gone thin over bare steel, which catches the light as a fine ring.
#declare HoleEdge = texture {
  pigment { rgb <0.11, 0.11, 0.115> }
  normal { granite 0.2 scale 2 }
  finish { ambient 0 diffuse 0.6 specular 0.5 roughness 0.01 reflection 0.1 }
}
#macro Hole(X, Y, R)
  cylinder { <X, -(Y), -5>, <X, -(Y), 40>, R texture { pigment { rgb 0.02 } finish { ambient 0 diffuse 0.5 } } }
  cone { <X, -(Y), -0.01>, R + 2.5, <X, -(Y), 2.5>, R texture { HoleEdge } }
#end

// The plate's face spans x 21..1752 and y 112..748; its rounded edges run a
// little further out so that the editor's crop never reaches the sweep.
#declare Plate = difference {
  Round_Box(<17.5, -752.5, 0>, <1757.5, -108.5, 14>, 3.5, false)
  Hole(144, 564, 23)
  Hole(263, 564, 23)
  Hole(493, 536, 30)
  Hole(1280, 536, 30)
  Hole(1536, 362, 32)
  Hole(1537, 545, 23)
  Hole(888, 600, 11)
  box { <700, -510, -5>, <1076, -310, 40> }
  texture { PlateTex }
}
object { Plate }

// Behind the holes: the dark inside of the chassis.
box {
  <30, -740, 14.5>, <1745, -120, 60>
  texture { pigment { rgb 0.012 } finish { ambient 0 diffuse 0.4 } }
}
// Shaft bushings deep in the knob holes, barely lit.
#macro Bushing(X, Y)
  cylinder { <X, -(Y), 16>, <X, -(Y), 30>, 19 texture { pigment { rgb 0.03 } finish { ambient 0 diffuse 0.5 specular 0.3 } } }
  cylinder { <X, -(Y), 15>, <X, -(Y), 30>, 8 texture { pigment { rgb 0.05 } finish { ambient 0 diffuse 0.5 specular 0.5 } } }
#end
Bushing(493, 536)
Bushing(1280, 536)
Bushing(1536, 362)

// ------------------------------------------------------------- meter window
// A moulded black bezel standing proud of the plate around the meter's face.
#declare BezelTex = texture {
  pigment { rgb 0.02 }
  normal { bumps 0.06 scale 3 }
  finish { ambient 0 diffuse 0.5 specular 0.5 roughness 0.01 reflection { 0.02, 0.1 } }
}
difference {
  Round_Box(<674, -534.5, -9>, <1102.5, -285.5, 1>, 6, false)
  Round_Box(<700, -510, -20>, <1076, -310, 20>, 3, false)
  texture { BezelTex }
}
// The dial, recessed under the bezel, with its printing.
box {
  <700, -510, 10>, <1076, -310, 11>
  texture {
    pigment {
      image_map { png "meter_face.png" interpolate 2 }
      scale <376, 200, 1> translate <700, -510, 0>
    }
    finish { ambient 0 diffuse 0.9 specular 0.1 roughness 0.05 }
  }
}
// Glass over the dial: faint reflections only.
box {
  <700, -510, -3>, <1076, -310, -2.5>
  texture { pigment { rgbf <1, 1, 1, 0.96> } finish { ambient 0 diffuse 0 specular 0.4 roughness 0.002 reflection 0.04 } }
  interior { ior 1.5 }
  no_shadow
}

// ------------------------------------------------------------------ screws
// Nickel-plated pan-head screws with a cross recess, on black nylon washers.
#macro Screw(X, Y, Turn)
union {
  difference {
    intersection {
      sphere { <0, 0, 6>, 16 }
      cylinder { <0, 0, 0>, <0, 0, -20>, 13 }
    }
    box { <-10, -1.6, -20>, <10, 1.6, -2> }
    box { <-1.6, -10, -20>, <1.6, 10, -2> }
    texture { Nickel }
  }
  cylinder { <0, 0, 0.2>, <0, 0, -1.6>, 17 texture { Rubber } }
  rotate z * Turn
  translate <X, -(Y), 0>
}
#end
Screw(50, 142, 12) Screw(660, 142, 57) Screw(1115, 142, 31) Screw(1723, 142, 78)
Screw(50, 718, 44) Screw(660, 718, 5) Screw(1115, 718, 66) Screw(1723, 718, 23)
