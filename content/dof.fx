//-----------------------------------------------------------------------------
// dof.fx: a thin-lens depth of field in four steps.
//
//   InitialPass   lights and textures the bunnies into the 512 x 512 scene
//                 texture, display colour (sRGB) in rgb and each pixel's
//                 circle of confusion in alpha.
//   Downsample    blurs the two out-of-focus fields at low resolution into
//                 the two halves of the 128 x 128 texture.
//   DepthOfField  blurs the in-focus field at full resolution and lays the
//                 three fields over one another, front to back.
//   BlendAll      puts the three depth-of-field images on the back buffer.
//
// The lens. A thin lens of radius lensRadius, focused at the focal plane F
// ("distances".y), images a point at view depth z as a disc of radius
//
//     c(z) = pixelsPerUnit * lensRadius * |1/F - 1/z|      scene pixels,
//
// pixelsPerUnit = 256 pixels per unit of normalised x, times the
// projection's scale 1.7925910 = 458.9. Behind the focal plane the blur
// levels off towards its value at infinity; in front of it, it grows fast.
//
// The alpha channel of the scene texture holds that radius, signed (in
// front of the focal plane positive) and square-rooted, so that the small
// radii whose every pixel shows keep the finer steps:
//
//     alpha = 0.5 + 0.5 * sign * sqrt(c / maxCoc),   maxCoc = c at z = near
//             with F = far, or z -> infinity with F = near, whichever is
//             larger: pixelsPerUnit * lensRadius / near.
//
// One step of alpha is then about 0.06 pixels at a radius of 1 and about
// 0.6 at maxCoc. Nothing in the scene lies nearer than the near plane, so
// the code covers every radius there is. The empty background keeps the
// alpha 0 it is cleared to: farthest away, and black.
//
// The blur gathers, but weighs each sample as a lens scatters it: a sample
// lights a pixel only when its own disc covers it, and spreads its light
// over that disc's area, so a blurred sample is dim on each of the many
// pixels it reaches. The scene is cut into three fields by the radius:
//
//   near   in front of the focal plane, blurred by more than focusBlur;
//   focus  blurred by less than focusBlur, on either side;
//   far    behind the focal plane, blurred by more than focusBlur, and the
//          empty background;
//
// and the picture is near over focus over far. The near field is blurred
// with how much of each pixel it covers, so its edge turns transparent and
// shows what lies behind it, sharp or not; the far field is blurred on its
// own against the black background, the part of each disc that the other
// fields hide standing in for the part they show, so it fills in behind
// in-focus objects instead of spreading over them, and an in-focus object
// can neither spread nor be darkened by what lies behind it. The near and
// far fields are blurred at a quarter by an eighth of the scene's size;
// only the focus field, whose radii are small, at full size.
//
// Light, not numbers: samples are turned from sRGB into linear light where
// they are read and back where a result is written. The scene texture and
// the depth-of-field images keep display colour; the two low fields, which
// only this file reads, keep the square root of light (see fieldStore).

// Conventions of the host: matrices arrive transposed, so the matrix is the
// first operand of mul(); matWV carries the model into world space (a pure
// translation); the screen quad comes in clip space with its texture
// coordinates running from (0, 0) at the top left and no half-texel offset.
// Pixel centres sit at integer coordinates on this device, as in Direct3D 9,
// so the quad shaders add half a texel of the target themselves.
//
// Shader model 3 throughout: the lighting and the gathers do not fit ps_2_0.
//
// Branches and loops. A software rasteriser runs a block of pixels at
// once: llvmpipe runs both ways of every branch, even one that all the
// block's pixels take alike, and a loop until none of them needs another
// pass, after one pass at least. So work that only some pixels need sits
// in a loop (a block where no pixel needs it pays for one pass), and work
// that every pixel does is written out with [unroll], so that the driver
// folds the taps' offsets into constants instead of working them out on
// every pass.
//-----------------------------------------------------------------------------

//--------------------------------------------------------------- host's input

float4x4 matWVP;            // model -> clip, per instance
float4x4 matWV;             // model -> world, per instance

float4 distances;           // near, focal, far, 1
float4 cameraDirection;     // from the eye towards its target (xyz almost unit)
float4 cameraPosition;      // eye, world space
float4 lightPosition;       // key light, world space

texture diffuseTexture;     // marble base map
texture backBufferHigh;     // the scene, 512 x 512, circle of confusion in alpha
texture backBufferLow;      // near field above far field, 128 x 64 each
texture blend1;             // the three depth-of-field images, 512 x 512
texture blend2;
texture blend3;

//------------------------------------------------------------------ tunables

// Constants of the file, so that the driver folds them into the taps; only
// the lens radius is a parameter, which the lens reference reads.

// The lens: radius in model units, the lens plane at the eye. At the focal
// plane the demo starts with, it blurs the nearest bunny by 6 to 11 pixels.
float lensRadius = 0.5;

// Radii below this many scene pixels are blurred at full size; above it,
// at low resolution, where one texel spans 4 x 8 scene pixels.
static const float focusBlur = 4.5;

// Where the near field covers a pixel more than this, what lies behind it
// is not gathered: it would add at most 1 - nearOpaque of the light, and
// the inside of a blurred bunny in front, covered to just under 1 by the
// low-resolution field, would gather it over every pixel.
static const float nearOpaque = 0.95;

// How far around a near-field pixel the focus field is looked for, to
// fill in what the near object hides there.
static const float maxFillRadius = 24.0;

// The full-size gather of the focus field: its ring tapped as densely as
// ringTapsAtLargest taps cover the ring from 1.5 pixels out to the field's
// largest disc, focusBlur + 1 (a tap per 7.3 square pixels); up to a blur
// nearby of plusBlur the four neighbours are read exactly, beyond it the
// ring covers them too; and the fill under the near field takes fillTaps.
static const float ringTapsAtLargest = 12.0;
static const float plusBlur = 4.0;
static const float fillTaps = 8.0;

static const float textureScale = 0.16;   // base-map repeats per model unit

static const float3 surfaceTint  = { 1.00, 0.95, 0.88 };   // warm plaster under the marble
static const float3 keyColour    = { 1.00, 0.94, 0.84 };
static const float3 skyColour    = { 0.30, 0.34, 0.42 };   // hemisphere light from above ...
static const float3 groundColour = { 0.16, 0.13, 0.11 };   // ... and bounced from below
static const float3 fillColour   = { 0.26, 0.28, 0.32 };   // soft light from the viewer
static const float specularStrength = 0.45;  // highlight of power 32 (see specular32)
static const float rimStrength = 0.55;

// 256 pixels per unit of normalised x times the projection's x scale.
static const float pixelsPerUnit = 458.9;

static const float pi = 3.14159265;

static const float2 sceneTexel = float2(1.0 / 512.0, 1.0 / 512.0);

// Each field of the low texture spans half its height: 128 texels across
// and 64 down, the near field above the far one.
static const float2 fieldTexel = float2(1.0 / 128.0, 1.0 / 64.0);
static const float fieldHalfTexel = 0.5 / 64.0;

//------------------------------------------------------------------ samplers

// The nearest texel of the nearest mip level: a filtered fetch costs about
// four plain ones on this device, for every pixel of every bunny drawn,
// and on the marble, whose texels come out about a pixel wide where the
// bunnies stand, neither the filter nor a blend of two levels shows.
sampler2D diffuseSampler = sampler_state
{
    Texture = <diffuseTexture>;
    MinFilter = Point;
    MagFilter = Point;
    MipFilter = Point;
    AddressU = Wrap;
    AddressV = Wrap;
};

// Point sampling: a filtered sample across a silhouette would invent a
// radius halfway between the object's and the background's.
sampler2D highSampler = sampler_state
{
    Texture = <backBufferHigh>;
    MinFilter = Point;
    MagFilter = Point;
    MipFilter = None;
    AddressU = Clamp;
    AddressV = Clamp;
};

// Filtered: the low fields are smooth, and a filtered read is what scales
// them up to full size.
sampler2D lowSampler = sampler_state
{
    Texture = <backBufferLow>;
    MinFilter = Linear;
    MagFilter = Linear;
    MipFilter = None;
    AddressU = Clamp;
    AddressV = Clamp;
};

sampler2D blend1Sampler = sampler_state
{
    Texture = <blend1>;
    MinFilter = Point;
    MagFilter = Point;
    MipFilter = None;
    AddressU = Clamp;
    AddressV = Clamp;
};

//------------------------------------------------------------------- colour

// sRGB to linear light: a quartic fitted to the exact curve, off by at
// most 1.3 steps of 8-bit sRGB, and cheap enough for every sample of a
// gather.
float3 toLinear(float3 c)
{
    return c * (0.051072465 + c * (0.442669829 + c * (0.732460909 - 0.229692785 * c)));
}

// Linear light to sRGB: a cubic in the square root, within half a step of
// 8-bit sRGB of the exact curve above its linear toe, and that toe below.
// One square root is cheap where pow is not.
float3 toDisplay(float3 c)
{
    c = saturate(c);
    float3 r = sqrt(c);
    float3 curve = -0.032002514 + r * (1.357743412 + r * (-0.541097611 + 0.217272411 * r));
    return (c < 0.0031308) ? 12.92 * c : curve;
}

// The low fields' encoding: the square root of light, which spends its
// 8-bit steps on dark values about as sRGB does (finer below a linear
// 0.003, a little coarser above it), and is undone exactly by a square
// where sRGB takes a quartic fit.
float3 fieldStore(float3 light)
{
    return sqrt(saturate(light));
}

float3 fieldLight(float3 stored)
{
    return stored * stored;
}

//--------------------------------------------------------------------- lens

float lensScale()
{
    return pixelsPerUnit * lensRadius;
}

// The largest radius at any depth and focal plane between the clip planes.
float maxCoc()
{
    return lensScale() / distances.x;
}

// Signed radius at view depth `depth`: positive in front of the focal plane.
float signedCoc(float depth)
{
    return lensScale() * (1.0 / depth - 1.0 / distances.y);
}

float encodeCoc(float coc)
{
    float root = sqrt(saturate(abs(coc) / maxCoc()));
    return 0.5 + ((coc < 0.0) ? -0.5 * root : 0.5 * root);
}

// The background (alpha 0, never written) is at infinity.
float decodeCoc(float alpha)
{
    float t = 2.0 * alpha - 1.0;
    float coc = t * abs(t) * maxCoc();
    return (alpha > 0.0) ? coc : -lensScale() / distances.y;
}

// How much of a sample at radius `coc` belongs to the focus field: all of
// it below focusBlur - 1 pixel, none above focusBlur + 1, so that the
// fields meet without a seam.
float focusShare(float coc)
{
    return saturate(0.5 * (focusBlur + 1.0 - coc));
}

// How much of a sample's light reaches a pixel `distance` pixels away: all
// of it inside its disc, none outside, over one pixel of edge; spread over
// the disc's area (never less than a pixel's).
float scatter(float coc, float distance)
{
    float c = max(coc, 0.5);
    return saturate(coc - distance + 0.5) / (c * c);
}

//------------------------------------------------------------------- helpers

// The vertices carry no texture coordinates: project the base map along
// the model axis the surface faces most squarely. One projection, not a
// blend of three: on this device a fetch costs more than all the lighting,
// and a blend only where no axis dominates costs more still, since every
// block of pixels holding one such pixel pays for both ways. The axis is
// chosen at each vertex, so that two coordinates reach the pixels instead
// of a position and a normal; the marble hides the few small triangles
// whose corners chose different axes, as it hides the seams.
float2 baseMapCoordinates(float3 p, float3 n)
{
    float3 a = abs(n);
    float2 uv = (a.x >= a.y && a.x >= a.z) ? p.zy : ((a.y >= a.z) ? p.xz : p.xy);
    return uv * textureScale;
}

//--------------------------------------------------------------- InitialPass

struct SceneInput
{
    float3 position : POSITION;
    float3 normal   : NORMAL;
};

// Seven numbers reach each pixel, in two varyings: the device interpolates
// every one for every pixel of every bunny drawn.
struct SceneVertex
{
    float4 position  : POSITION;
    float4 light     : TEXCOORD0;   // rgb: the light on the albedo; a: view depth
    float3 baseMap   : TEXCOORD1;   // xy: base-map coordinates; z: specular and rim, of the key light's colour
};

// What the pixel shader reads of it: shader model 3 takes no POSITION input.
struct ScenePixel
{
    float4 light     : TEXCOORD0;
    float3 baseMap   : TEXCOORD1;
};

// x^32 as five squarings: pow is an exp2 of a log2 on this device.
float specular32(float x)
{
    float x2 = x * x;
    float x4 = x2 * x2;
    float x8 = x4 * x4;
    float x16 = x8 * x8;
    return x16 * x16;
}

// The light is worked out at the vertices: the model's triangles span a
// few pixels each, so the picture does not tell the two apart, and the
// pixel shader runs for every pixel of every bunny drawn, hidden or not.
SceneVertex sceneVS(SceneInput input)
{
    SceneVertex output;
    output.position = mul(matWVP, float4(input.position, 1.0));
    output.baseMap.xy = baseMapCoordinates(input.position, input.normal);

    float3 n = normalize(mul((float3x3)matWV, input.normal));
    float3 worldPosition = mul(matWV, float4(input.position, 1.0)).xyz;
    float3 toEye = cameraPosition.xyz - worldPosition;
    float3 v = normalize(toEye);
    float3 l = normalize(lightPosition.xyz - worldPosition);
    float3 h = normalize(l + v);

    // The key light stands inside the ring of bunnies, so the camera often
    // looks at their unlit sides: sky, ground and a soft light from the
    // viewer keep those readable, and a rim of key light outlines the
    // bunnies the light stands behind.
    float nDotL = saturate(dot(n, l));
    float nDotV = saturate(dot(n, v));
    float3 ambient = lerp(groundColour, skyColour, 0.5 + 0.5 * n.y);
    output.light.rgb = surfaceTint * (ambient + fillColour * nDotV + keyColour * nDotL);
    float specular = specularStrength * specular32(saturate(dot(n, h))) * (nDotL > 0.0 ? 1.0 : 0.0);
    float grazing = 1.0 - nDotV;
    float rim = rimStrength * grazing * grazing * grazing * saturate(dot(l, -v));
    output.baseMap.z = specular + rim;

    // The focal plane is a plane: the blur follows the depth along the view
    // axis, not the distance from the eye. It is linear in the position, so
    // the interpolated value is exact.
    output.light.a = dot(-toEye, normalize(cameraDirection.xyz));
    return output;
}

float4 scenePS(ScenePixel input) : COLOR0
{
    // A missing base map samples as black; the tint alone then still
    // gives a plain plaster rather than a black model.
    float3 albedo = 0.3 + 0.7 * tex2D(diffuseSampler, input.baseMap.xy).rgb;
    float3 colour = albedo * input.light.rgb + keyColour * input.baseMap.z;
    return float4(saturate(colour), encodeCoc(signedCoc(input.light.a)));
}

//------------------------------------------------------------ the screen quad

struct QuadInput
{
    float3 position : POSITION;
    float2 uv       : TEXCOORD0;
};

struct QuadVertex
{
    float4 position : POSITION;
    float2 uv       : TEXCOORD0;
};

struct QuadPixel
{
    float2 uv : TEXCOORD0;
};

// For one field of the 128 x 128 target: the quad squeezed into the half
// whose top edge is at clip y `top` + 0.5, its coordinates still running
// over the whole scene, and each pixel on its field texel's centre.
QuadVertex quadFieldVS(QuadInput input, float top)
{
    QuadVertex output;
    output.position = float4(input.position.x, 0.5 * input.position.y + top, input.position.z, 1.0);
    output.uv = input.uv + 0.5 * fieldTexel;
    return output;
}

// The near field in the top half, the far field in the bottom one.
QuadVertex quadNearVS(QuadInput input)
{
    return quadFieldVS(input, 0.5);
}

QuadVertex quadFarVS(QuadInput input)
{
    return quadFieldVS(input, -0.5);
}

// For the 512 x 512 targets: each pixel lands on its scene texel's centre.
QuadVertex quadSceneVS(QuadInput input)
{
    QuadVertex output;
    output.position = float4(input.position, 1.0);
    output.uv = input.uv + 0.5 * sceneTexel;
    return output;
}

//---------------------------------------------------------------- Downsample

// Six points on each of eight rings, in units of the largest radius, each
// ring 1.5 times as wide as the last (the innermost at 0.05853): a disc of
// radius c whose edge lies within c / 1.5 of a texel shows on one of them,
// down to a sixteenth of the largest radius.
static const float2 scanTaps[48] =
{
    float2( 0.05853,  0.00000), float2( 0.02926,  0.05069), float2(-0.02926,  0.05069), float2(-0.05853,  0.00000), float2(-0.02926, -0.05069), float2( 0.02926, -0.05069),
    float2(-0.06473,  0.05930), float2(-0.08372, -0.02641), float2(-0.01899, -0.08571), float2( 0.06473, -0.05930), float2( 0.08372,  0.02641), float2( 0.01899,  0.08571),
    float2( 0.01151, -0.13118), float2( 0.11936, -0.05562), float2( 0.10785,  0.07556), float2(-0.01151,  0.13118), float2(-0.11936,  0.05562), float2(-0.10785, -0.07556),
    float2( 0.12019,  0.15676), float2(-0.07567,  0.18246), float2(-0.19585,  0.02570), float2(-0.12019, -0.15676), float2( 0.07567, -0.18246), float2( 0.19585, -0.02570),
    float2(-0.29177, -0.05161), float2(-0.10119, -0.27848), float2( 0.19058, -0.22687), float2( 0.29177,  0.05161), float2( 0.10119,  0.27848), float2(-0.19058,  0.22687),
    float2( 0.37500, -0.23855), float2( 0.39409,  0.20549), float2( 0.01909,  0.44403), float2(-0.37500,  0.23855), float2(-0.39409, -0.20549), float2(-0.01909, -0.44403),
    float2(-0.17307,  0.64381), float2(-0.64409,  0.17202), float2(-0.47102, -0.47179), float2( 0.17307, -0.64381), float2( 0.64409, -0.17202), float2( 0.47102,  0.47179),
    float2(-0.46091, -0.88745), float2( 0.53810, -0.84288), float2( 0.99901,  0.04457), float2( 0.46091,  0.88745), float2(-0.53810,  0.84288), float2(-0.99901, -0.04457),
};

// Taps on a golden-angle spiral, each worked out from the last: the
// direction turned by 137.5 degrees, the distance that leaves (k + 0.5) / n
// of the disc's area inside the k-th of n taps. So they cover the disc
// evenly for any n, and no table is read by a loop's counter, which costs
// a gather of its own on every pass on this device.
static const float2 goldenTurn = float2(-0.73736888, 0.67549029);   // cos and sin of 137.5 degrees

float2 nextTurn(float2 direction)
{
    return float2(direction.x * goldenTurn.x - direction.y * goldenTurn.y,
                  direction.x * goldenTurn.y + direction.y * goldenTurn.x);
}

// The fields' gather covers a disc as densely as mostLayerTaps cover one of
// gatherDensityRadius pixels (a tap per 4.7 square pixels), with never
// fewer than fewestLayerTaps nor more than mostLayerTaps: a small disc
// takes fewer taps, a large one more sparsely.
static const float mostLayerTaps = 96.0;
static const float fewestLayerTaps = 32.0;
static const float gatherDensityRadius = 12.0;

// Where the far field's largest disc (the background's, at infinity) is at
// most this many pixels, the scan's rings lie close enough together that
// every bunny whose disc reaches a texel shows on them; the far field then
// gathers only as far as the bunnies' discs reach, and a texel that sees
// none gathers nothing: the empty background adds no light of its own.
// Where the disc is wider, a bunny may fall between the taps of the outer
// rings, and the background's reach keeps the gather wide enough to find it.
static const float scanFindsAllBelow = 12.0;

// The largest blur of the focus field (at least half a pixel) within its
// radius of this far texel's block of 4 x 8 scene pixels, looked for 4
// pixels apart, over the focus field's largest, focusBlur + 1; 0 where
// there is none. Only there does the full-size pass gather the focus field,
// and only as far as that blur reaches.
float focusNearby(float2 centre)
{
    float found = 0.0;
    [unroll] for (int y = 0; y < 5; y++)
    {
        [unroll] for (int x = 0; x < 4; x++)
        {
            float2 offset = float2(4.0 * x - 6.0, 4.0 * y - 8.0);
            float alpha = tex2D(highSampler, centre + offset * sceneTexel).a;
            float size = abs(decodeCoc(alpha));
            found = (alpha > 0.0 && size < focusBlur + 1.0) ? max(found, max(size, 0.5)) : found;
        }
    }
    return found / (focusBlur + 1.0);
}

// What a field's gather has added up so far, and where its next tap goes.
struct FieldSum
{
    float3 colour;
    float weight;
    float hiddenTaps;   // taps on what lies in front of the field
    float2 direction;   // towards the next tap
};

// Tap `j` of a field's gather of `taps` over a disc of radius `reach` round
// `centre`, on the golden-angle spiral; past the last it weighs nothing.
void fieldTap(float2 centre, float side, float reach, float j, float taps, inout FieldSum sum)
{
    float distance = reach * sqrt((j + 0.5) / taps);
    float2 offset = sum.direction * distance;
    sum.direction = nextTurn(sum.direction);
    float4 tap = tex2D(highSampler, centre + offset * sceneTexel);
    float coc = side * decodeCoc(tap.a);
    float share = (coc > 0.0 && tap.a > 0.0 && j < taps) ? 1.0 - focusShare(coc) : 0.0;
    float w = share * scatter(coc, distance);
    sum.colour += toLinear(tap.rgb) * w;
    sum.weight += w;
    // What lies in front of the far field here, in focus or near.
    sum.hiddenTaps += (tap.a > 0.0 && coc <= 0.0 && j < taps) ? 1.0 : 0.0;
}

// The top half of the low texture holds the near field, premultiplied,
// with how much of each texel it covers in alpha; the bottom half holds the
// far field, with the focus field's largest blur nearby in alpha. Each
// half is a pass of its own with its own shader, so that neither runs the
// other's work masked, and the two halves' 64 x 64 tiles, which the device
// hands to its threads in rows, give each thread one near and one far tile.
// Each texel gathers the scene around `centre`: first a coarse look for the
// largest disc of its field that reaches it, then the field's samples over
// that reach. The look is written out: every texel makes it. The gather is
// a loop: most near texels have nothing to gather, a small disc takes fewer
// taps, and written out, 96 taps would cost the driver more than a second
// to compile.
float4 downsampleField(float2 centre, bool nearField)
{
    float side = nearField ? 1.0 : -1.0;

    // The largest radius the field can have at this focal plane: the near
    // field's at the near plane, the far field's at infinity.
    float focal = distances.y;
    float largest = nearField ? lensScale() * (1.0 / distances.x - 1.0 / focal)
                              : lensScale() / focal;
    largest = max(largest, focusBlur);

    // The background (alpha 0) reaches the far field's texels only where
    // the scan could miss a bunny (scanFindsAllBelow).
    bool objectsOnly = !nearField && largest <= scanFindsAllBelow;
    float middle = tex2D(highSampler, centre).a;
    float reach = (objectsOnly && middle == 0.0) ? 0.0 : max(side * decodeCoc(middle), 0.0);
    [unroll] for (int i = 0; i < 48; i++)
    {
        float2 offset = scanTaps[i] * largest;
        // The ring's radius is the tap's own distance; written out, the
        // driver folds it into a constant.
        float ringRadius = length(scanTaps[i]) * largest;
        float alpha = tex2D(highSampler, centre + offset * sceneTexel).a;
        float coc = side * decodeCoc(alpha);
        reach = (coc >= ringRadius && (alpha > 0.0 || !objectsOnly)) ? max(reach, coc) : reach;
    }
    float nearby = nearField ? 0.0 : focusNearby(centre);
    // Nothing of the field reaches this texel: the usual case for the near
    // field, and for the far field over empty background; a gather saved.
    if (reach <= 0.0)
        return float4(0.0, 0.0, 0.0, nearby);
    reach = max(reach, focusBlur);

    float taps = clamp(ceil(mostLayerTaps * reach * reach / (gatherDensityRadius * gatherDensityRadius)),
                       fewestLayerTaps, mostLayerTaps);
    FieldSum sum;
    sum.colour = 0.0;
    sum.weight = 0.0;
    sum.hiddenTaps = 0.0;
    sum.direction = float2(1.0, 0.0);
    // Four taps a pass: the gather takes at least fewestLayerTaps, so a
    // pass is seldom left part empty, and the loop's own work (its counter,
    // its test, the values it carries) is paid a quarter as often. A texel
    // with nothing to gather pays for one pass.
    for (int j = 0; j < taps; j += 4)
    {
        fieldTap(centre, side, reach, j, taps, sum);
        fieldTap(centre, side, reach, j + 1, taps, sum);
        fieldTap(centre, side, reach, j + 2, taps, sum);
        fieldTap(centre, side, reach, j + 3, taps, sum);
    }

    // Each tap stands for reach^2 / taps of the disc's pi reach^2 pixels.
    float area = reach * reach / taps;
    if (nearField)
    {
        float cover = sum.weight * area;
        float3 light = sum.colour * area / max(cover, 1.0);
        return float4(fieldStore(light), saturate(cover));
    }
    // The far field as much as it covers, against the black background;
    // where the other fields hide part of the disc, the part that shows
    // stands for the whole.
    float shown = max(1.0 - sum.hiddenTaps / taps, 1e-3);
    float3 light = sum.colour * area / max(sum.weight * area, shown);
    return float4(fieldStore(light), nearby);
}

// The quad shaders hand each field's texel its own coordinates over the
// whole scene.
float4 nearDownsamplePS(QuadPixel input) : COLOR0
{
    return downsampleField(input.uv, true);
}

float4 farDownsamplePS(QuadPixel input) : COLOR0
{
    return downsampleField(input.uv, false);
}

//-------------------------------------------------------------- DepthOfField

// The square of the distance at which the focus gather's ring starts: where
// the pixel alone, or with `plus` the pixel and its four neighbours, leave
// off (the neighbours sit one pixel out; the pixel alone covers a disc of
// its area, 1).
float ringStart2(bool plus)
{
    return plus ? 1.0 : 1.0 / pi;
}

// How a focus gather lays out its disc, for all of its taps.
struct FocusDisc
{
    float2 uv;
    float centreCoc;    // this pixel's signed radius
    bool hidden;        // under the near field: filling in, not blurring
    float taps;         // taps 1 to taps - 1 weigh; past them, none do
    float ringStart;    // ringStart2
    float ringGrowth;   // square pixels of the ring per tap
    float ringArea;     // the share of the disc each ring tap stands for
};

// What the taps have added up so far, and where the next one goes.
struct FocusSum
{
    float3 colour;
    float weight;
    float seenTaps;     // taps not hidden by the near field
    float2 axis;        // towards the next neighbour
    float2 direction;   // towards the next ring tap
};

// The focus gather's taps, for a disc of radius `radius`: this pixel (read
// already by the caller), then, with `plus`, its four neighbours, a pixel of
// area each; then `ringTaps` on the golden-angle spiral over the rest of the
// disc, the k-th at the distance that leaves (k + 0.5) / ringTaps of the
// ring's area inside it. A ring of -4 or 0 taps leaves the pixel alone or
// with its neighbours. Tap `i` counts from 1: 1 to 4 the neighbours, 5 on
// the ring; past `taps` it weighs nothing.
void focusTap(FocusDisc disc, float i, inout FocusSum sum)
{
    bool ring = i >= 5;
    float ringDistance = sqrt(disc.ringStart + disc.ringGrowth * (i - 4.5));
    float2 offset = ring ? sum.direction * ringDistance : sum.axis;
    float distance = ring ? ringDistance : 1.0;
    float area = ring ? disc.ringArea : 1.0;
    sum.axis = float2(-sum.axis.y, sum.axis.x);
    sum.direction = ring ? nextTurn(sum.direction) : sum.direction;
    float4 tap = tex2D(highSampler, disc.uv + offset * sceneTexel);
    float coc = decodeCoc(tap.a);
    float size = max(abs(coc), 0.5);
    float reach = (coc < disc.centreCoc) ? min(size, abs(disc.centreCoc)) : size;
    float share = (tap.a > 0.0 && i < disc.taps) ? focusShare(size) : 0.0;
    float seen = (coc < focusBlur + 1.0 && i < disc.taps) ? 1.0 : 0.0;
    float w = disc.hidden ? share * seen : share * saturate(reach - distance + 0.5) / (size * size) * area;
    sum.colour += toLinear(tap.rgb) * w;
    sum.weight += w;
    sum.seenTaps += seen;
}

// The focus field at full size, in linear light, with how much of the pixel
// it covers in alpha. One loop serves both of the ways it is gathered, so
// that a block of pixels that takes both pays for one, and each pass of it
// takes two taps, so that the loop's own work is paid half as often:
//
// - Around an in-focus pixel, or one it may reach: a sample behind this
//   pixel reaches it no further than the pixel's own blur, so nothing behind
//   an in-focus pixel lands on it. The disc reaches as far as the largest
//   blur nearby, its ring as densely tapped as the focus field's largest.
// - Under the near field (`hidden`): a lens sees past the near object's edge
//   to whatever it hides here, which is not in the scene texture. The taps
//   spread as far as the near blur and fill it in with the focus field's
//   samples around it, covering in proportion to how many of the samples
//   that the near field does not hide are in focus.
float4 gatherFocus(float2 uv, float4 centre, float centreCoc, bool hidden, bool plus, float radius, float ringTaps)
{
    float coreArea = plus ? 5.0 : 1.0;
    FocusDisc disc;
    disc.uv = uv;
    disc.centreCoc = centreCoc;
    disc.hidden = hidden;
    disc.taps = 5.0 + ringTaps;
    disc.ringStart = ringStart2(plus);
    disc.ringArea = (pi * radius * radius - coreArea) / max(ringTaps, 1.0);
    disc.ringGrowth = (radius * radius - disc.ringStart) / max(ringTaps, 1.0);
    float centreSize = max(abs(centreCoc), 0.5);
    FocusSum sum;
    sum.weight = (hidden || centre.a <= 0.0) ? 0.0 : focusShare(centreSize) / (centreSize * centreSize);
    sum.colour = toLinear(centre.rgb) * sum.weight;
    sum.seenTaps = 0.0;
    sum.axis = float2(1.0, 0.0);
    sum.direction = float2(1.0, 0.0);
    for (int i = plus ? 1 : 5; i < disc.taps; i += 2)
    {
        focusTap(disc, i, sum);
        focusTap(disc, i + 1, sum);
    }
    float cover = hidden ? sum.weight / max(sum.seenTaps, 1e-6) : saturate(sum.weight / pi);
    return float4(sum.colour / max(sum.weight, 1e-6), cover);
}

float4 depthOfFieldPS(QuadPixel input) : COLOR0
{
    float4 centre = tex2D(highSampler, input.uv);
    float centreCoc = decodeCoc(centre.a);

    float2 field = float2(input.uv.x, 0.5 * clamp(input.uv.y, fieldHalfTexel, 1.0 - fieldHalfTexel));
    float4 nearField = tex2D(lowSampler, field);
    float4 farField = tex2D(lowSampler, field + float2(0.0, 0.5));

    // The focus field at full size, where it lies (or, by the far field's
    // alpha, may reach) and the near field does not hide it all; over the
    // reach of the largest blur nearby: the pixel alone where that is half
    // a pixel, with its four neighbours where it is one, and beyond that as
    // many ring taps as keep the ring as densely tapped as the largest disc.
    bool inFocus = centre.a > 0.0 && abs(centreCoc) < focusBlur + 1.0;
    bool hidden = centreCoc >= focusBlur + 1.0;
    float4 focus = 0.0;
    if (nearField.a < nearOpaque && (hidden || inFocus || farField.a > 0.0))
    {
        float blurNearby = max(inFocus ? abs(centreCoc) : 0.0, farField.a * (focusBlur + 1.0));
        float largest = focusBlur + 1.0;
        float radius = hidden ? min(centreCoc, maxFillRadius) : clamp(blurNearby + 0.5, 1.5, largest);
        bool plus = !hidden && blurNearby <= plusBlur;
        float ringTaps = ceil(ringTapsAtLargest * (radius * radius - ringStart2(plus)) / (largest * largest - 1.5 * 1.5) - 0.01);
        ringTaps = hidden ? fillTaps : ((blurNearby > 1.0) ? max(ringTaps, 1.0) : ((blurNearby > 0.5) ? 0.0 : -4.0));
        focus = gatherFocus(input.uv, centre, centreCoc, hidden, plus, radius, ringTaps);
    }

    // How much of this pixel the focus field takes of what the near field
    // leaves. A sample split between the two fields (its radius near
    // focusBlur) is one surface, whose two parts add up; a near object
    // over an in-focus one covers it. Both come to the same thing: the
    // focus field fills what the near field leaves, up to its own cover.
    float left = 1.0 - nearField.a;
    float focusPart = hidden ? left * focus.a : min(focus.a, left);
    float3 light = fieldLight(nearField.rgb) + focusPart * focus.rgb + (left - focusPart) * fieldLight(farField.rgb);
    return float4(toDisplay(light), centre.a);
}

//------------------------------------------------------------------ BlendAll

// The three images are one picture: the depth of field depends on nothing
// that differs between its three runs. Their mean is any one of them, and
// reading the other two would cost two full-screen fetches for nothing.
float4 blendAllPS(QuadPixel input) : COLOR0
{
    return float4(tex2D(blend1Sampler, input.uv).rgb, 1.0);
}

//---------------------------------------------------------------- techniques

technique InitialPass
{
    pass P0
    {
        // Faces are wound clockwise seen from the front; set the culling
        // here, as the quads leave it changed behind them.
        CullMode = CCW;
        ZEnable = true;
        ZWriteEnable = true;
        ZFunc = LessEqual;
        AlphaBlendEnable = false;
        VertexShader = compile vs_3_0 sceneVS();
        PixelShader = compile ps_3_0 scenePS();
    }
}

technique Downsample
{
    pass P0
    {
        ZEnable = false;
        ZWriteEnable = false;
        AlphaBlendEnable = false;
        VertexShader = compile vs_3_0 quadNearVS();
        PixelShader = compile ps_3_0 nearDownsamplePS();
    }
    pass P1
    {
        VertexShader = compile vs_3_0 quadFarVS();
        PixelShader = compile ps_3_0 farDownsamplePS();
    }
}

technique DepthOfField
{
    pass P0
    {
        ZEnable = false;
        ZWriteEnable = false;
        AlphaBlendEnable = false;
        VertexShader = compile vs_3_0 quadSceneVS();
        PixelShader = compile ps_3_0 depthOfFieldPS();
    }
}

technique BlendAll
{
    pass P0
    {
        ZEnable = false;
        ZWriteEnable = false;
        AlphaBlendEnable = false;
        VertexShader = compile vs_3_0 quadSceneVS();
        PixelShader = compile ps_3_0 blendAllPS();
    }
}
