// The pilot lamp: a faceted amber jewel in a brass bezel with a black gasket.
//
// Declare LIT=0 for the cold lamp, LIT=1 for the lamp burning. The geometry is
// identical in both, so their silhouettes (and alpha masks) match and the lit
// picture can be faded in over the unlit one. World origin: the lamp's centre.

#include "common.inc"
#ifndef (LIT) #declare LIT = 0; #end

#declare Dist = 5200;
PixelCamera(0, 0, 1254, FrameH, Dist)
#declare KeyLight = (LIT ? 0.9 : 1.2);
StudioLights(3000, KeyLight, 0.3)

// Bezel: a knurled brass ring, rounded on its outer shoulder.
#declare Bezel = lathe {
  linear_spline 12,
  <222, 0>, <288, 0>, <288, 28>, <286.5, 38>, <282, 47>, <275, 54>, <265, 60>,
  <252, 63>, <238, 64>, <228, 62>, <222, 57>, <222, 0>
  rotate x * -90
  texture {
    Brass
    #if (!MASK) normal { radial 0.12 frequency 140 triangle_wave } #end
  }
}

#declare Gasket = difference {
  cylinder { <0, 0, 0>, <0, 0, -54>, 228 }
  cylinder { <0, 0, 1>, <0, 0, -60>, 196 }
  texture { Rubber }
}

// The jewel: a dome cut by rings of facets.
#declare JewelShape = intersection {
  sphere { 0, 1 }
  plane { z, 0 }
  plane { -z, 0.82 }
  #declare I = 0; #while (I < 8)
    plane { -z, 0.94 rotate x * 24 rotate z * (I * 45) }
  #declare I = I + 1; #end
  #declare I = 0; #while (I < 12)
    plane { -z, 0.965 rotate x * 48 rotate z * (I * 30 + 15) }
  #declare I = I + 1; #end
  #declare I = 0; #while (I < 16)
    plane { -z, 0.98 rotate x * 72 rotate z * (I * 22.5) }
  #declare I = I + 1; #end
  scale <200, 200, 170>
  translate <0, 0, -28>
}

#if (MASK)
  #declare JewelTex = MaskTex;
#else
  #if (LIT)
    #declare JewelTex = texture {
      pigment {
        spherical
        color_map {
          [0.00 rgbf <0.95, 0.36, 0.03, 0.45>]
          [0.50 rgbf <1.00, 0.55, 0.08, 0.40>]
          [1.00 rgbf <1.00, 0.80, 0.32, 0.30>]
        }
        scale 215 translate <0, 0, -28>
      }
      finish { ambient 0 emission 0.75 diffuse 0.2 specular 0.9 roughness 0.002 reflection 0.16 }
    }
  #else
    #declare JewelTex = texture {
      pigment { rgbf <0.75, 0.30, 0.03, 0.80> }
      finish { ambient 0 diffuse 0.1 specular 0.9 roughness 0.002 reflection 0.10 }
    }
  #end
#end

#declare Jewel = object {
  JewelShape
  texture { JewelTex }
  interior { ior 1.55 }
}

// What sits behind the jewel: a bulb in a dark socket.
#declare Socket = union {
  cylinder { <0, 0, 120>, <0, 0, -28>, 200 texture { Rubber } }
  sphere {
    <0, 0, -10>, 80
    #if (MASK)
      texture { MaskTex }
    #else
      #if (LIT)
        texture { pigment { rgb <1, 0.75, 0.35> } finish { ambient 0 emission 3 diffuse 0 } }
      #else
        texture { pigment { rgbf <0.6, 0.6, 0.55, 0.6> } finish { ambient 0 diffuse 0.3 specular 0.8 roughness 0.003 } }
      #end
    #end
  }
}

#if (LIT & !MASK)
  // The bulb lights its surroundings: warm light spilling on the bezel's inner edge.
  light_source { <0, 0, -60> rgb <1.6, 0.75, 0.22> fade_distance 220 fade_power 2 }
#end

union { object { Bezel } object { Gasket } object { Jewel } object { Socket } }
