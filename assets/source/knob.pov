// The pointer knob, shot straight from the front, pointing up.
//
// The world origin is the knob's axis at the panel: the pivot the editor turns
// the picture about. The pointer bar is turned a hair (half a degree) to the
// left so that its tip lands where the drawing code expects it: 549 px from
// the pivot as seen through the lens (the tip stands proud of the panel, so
// perspective enlarges it by about 6 percent), slightly left of the axis.

#include "common.inc"
#include "shapes.inc"

#declare Dist = 5200;
// Frame height and centre row are set by render.sh through the crop.
PixelCamera(0, 0, 1254, FrameH, Dist)
StudioLights(3000, 1.25, 0.35)

// ------------------------------------------------------------------ skirt
// Lathe profile (radius, height); the lathe's y axis is turned onto -z.
#declare Skirt = lathe {
  linear_spline 10,
  <0, 0>, <395, 0>, <395, 14>, <394, 20>, <391, 26>, <385, 30>, <372, 35>,
  <350, 39>, <326, 41>, <0, 41>
  texture { BlackPhenolic }
}

// Fluted grip: a slightly tapered body with 32 rounded grooves.
#declare Flutes = 32;
#declare Grip = difference {
  cone { <0, 30, 0>, 338, <0, 226, 0>, 276 }
  #declare I = 0;
  #while (I < Flutes)
    cylinder { <351, 20, 0>, <286, 240, 0>, 16 rotate y * (I * 360 / Flutes) }
    #declare I = I + 1;
  #end
  texture { BlackPhenolic }
}

// Cap: a shallow dome turned on a lathe, with a chamfer where it meets the grip.
#declare Cap = lathe {
  linear_spline 7,
  <0, 224>, <279, 224>, <279, 228>, <268, 238>, <256, 246>, <140, 254>, <0, 256>
  texture { SpunBlack }
}

// ------------------------------------------------------------------ pointer
// A tapering bar lying across the cap and running over the whole knob,
// widest at the centre and rounded in section (the sweep is flattened in
// depth).
#declare PointerBar = sphere_sweep {
  linear_spline 3,
  <0, -405, 0>, 44,
  <0, 0, 0>, 64,
  <0, 507, 0>, 12
  scale <1, 1, 0.42>
  translate <0, 0, -282>
}
// The cream line follows the bar's own top surface, lifted 1.5 px, and is
// clipped to a narrow strip near the tip.
#declare Inlay = intersection {
  object { PointerBar translate <0, 0, -1.5> }
  box { <-5.5, 310, -1000>, <5.5, 470, 0> }
  texture { CreamInlay }
}

#declare Knob = union {
  object { Skirt rotate x * -90 }
  object { Grip rotate x * -90 }
  object { Cap rotate x * -90 }
  union {
    object { PointerBar texture { BlackPhenolic } }
    object { Inlay }
    rotate z * 0.5
  }
}

object { Knob }
