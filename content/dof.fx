//-----------------------------------------------------------------------------
// dof.fx: depth of field in four steps.
//
//   InitialPass   lights and textures the bunnies into the 512 x 512 scene
//                 texture and stores in alpha how blurred each pixel is, and
//                 on which side of the focal plane it lies.
//   Downsample    reduces the scene to 128 x 128: the blurred image, with
//                 the nearest blur of each block in alpha.
//   DepthOfField  gathers a disc of samples around each pixel, its size
//                 set by the pixel's blur, mixing sharp and reduced image.
//   BlendAll      puts the three depth-of-field images on the back buffer.
//
// The alpha channel of the scene texture is a signed blur,
//
//     alpha = 0.5 - 0.5 * s,   s = -1 (at the near plane) .. 0 (in focus)
//                                    .. +1 (at the far plane and beyond)
//
// so alpha falls with distance. The empty background keeps the alpha 0 it
// is cleared to, which reads as "far away and fully blurred", which it is.
//
// Blurring by gathering alone smears sharp edges into their blurred
// surroundings and lets a blurred background bleed over whatever stands
// sharp in front of it. Three rules keep the edges honest:
//   - a sample counts towards a pixel only when its own circle of confusion
//     reaches that pixel, so a sharp object never spreads, while a blurred
//     one spreads over its neighbours, the background included;
//   - the disc a pixel gathers from is as large as its own blur, or as the
//     blur of a foreground close by, so a blurred foreground also spreads
//     over the sharp things behind it;
//   - a sample that lies behind the pixel reaches it no further than the
//     pixel's own blur, so nothing behind a sharp pixel lands on it;
// and Downsample weights its texels by their blur, so the reduced image
// that blurred pixels read holds little of the sharp pixels next to them.
// Its alpha keeps the nearest blur of each block, the foreground's reach.

// Conventions of the host: matrices arrive transposed, so the matrix is the
// first operand of mul(); matWV carries the model into world space (a pure
// translation); the screen quad comes in clip space with its texture
// coordinates running from (0, 0) at the top left and no half-texel offset.
// Pixel centres sit at integer coordinates on this device, as in Direct3D 9,
// so the quad shaders add half a texel of the target themselves.
//
// Shader model 3 throughout: the scene's lighting and the twelve-tap
// gather do not fit ps_2_0's 64 arithmetic instructions.
//-----------------------------------------------------------------------------

//--------------------------------------------------------------- host's input

float4x4 matWVP;            // model -> clip, per instance
float4x4 matWV;             // model -> world, per instance

float4 distances;           // near, focal, far, 1
float4 cameraDirection;     // from the eye towards its target (xyz almost unit)
float4 cameraPosition;      // eye, world space
float4 lightPosition;       // key light, world space

texture diffuseTexture;     // marble base map
texture backBufferHigh;     // the scene, 512 x 512, blur in alpha
texture backBufferLow;      // the scene reduced to 128 x 128
texture blend1;             // the three depth-of-field images, 512 x 512
texture blend2;
texture blend3;

//------------------------------------------------------------------ tunables

float maxBlurRadius = 9.0;          // radius in scene pixels at full blur
float focusDepth = 0.06;            // half depth of the sharp zone, as a fraction of each range
float textureScale = 0.16;
float depthTolerance = 2.0 / 255.0;   // alpha steps that still count as the same depth          // base-map repeats per model unit

float3 surfaceTint  = { 1.00, 0.95, 0.88 };   // warm plaster under the marble
float3 keyColour    = { 1.00, 0.94, 0.84 };
float3 skyColour    = { 0.30, 0.34, 0.42 };   // hemisphere light from above ...
float3 groundColour = { 0.16, 0.13, 0.11 };   // ... and bounced from below
float3 fillColour   = { 0.26, 0.28, 0.32 };   // soft light from the viewer
float specularStrength = 0.45;
float specularPower = 32.0;
float rimStrength = 0.55;

static const float2 sceneTexel = float2(1.0 / 512.0, 1.0 / 512.0);
static const float2 lowTexel   = float2(1.0 / 128.0, 1.0 / 128.0);

//------------------------------------------------------------------ samplers

sampler2D diffuseSampler = sampler_state
{
    Texture = <diffuseTexture>;
    MinFilter = Linear;
    MagFilter = Linear;
    MipFilter = Linear;
    AddressU = Wrap;
    AddressV = Wrap;
};

// Point sampling: a filtered sample across a silhouette would invent a
// blur halfway between the object's and the background's.
sampler2D highSampler = sampler_state
{
    Texture = <backBufferHigh>;
    MinFilter = Point;
    MagFilter = Point;
    MipFilter = None;
    AddressU = Clamp;
    AddressV = Clamp;
};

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

sampler2D blend2Sampler = sampler_state
{
    Texture = <blend2>;
    MinFilter = Point;
    MagFilter = Point;
    MipFilter = None;
    AddressU = Clamp;
    AddressV = Clamp;
};

sampler2D blend3Sampler = sampler_state
{
    Texture = <blend3>;
    MinFilter = Point;
    MagFilter = Point;
    MipFilter = None;
    AddressU = Clamp;
    AddressV = Clamp;
};

//------------------------------------------------------------------- helpers

// Signed blur of a point at `depth` in front of the eye: -1 at the near
// plane, 0 at the focal plane, +1 at the far plane, with a thin zone around
// the focal plane that stays fully sharp. Either range may be empty when the
// focal plane sits on a clip plane; max() keeps the division finite.
float signedBlur(float depth)
{
    float nearRange = max(distances.y - distances.x, 0.001);
    float farRange = max(distances.z - distances.y, 0.001);
    float s = (depth < distances.y) ? (depth - distances.y) / nearRange
                                    : (depth - distances.y) / farRange;
    float amount = saturate((abs(s) - focusDepth) / (1.0 - focusDepth));
    return (s < 0.0) ? -amount : amount;
}

// How blurred a scene pixel is, 0 (sharp) to 1, whichever side it lies on.
float blurOf(float alpha)
{
    return abs(1.0 - 2.0 * alpha);
}

// The vertices carry no texture coordinates: project the base map along
// the three model axes and blend the projections by how squarely the
// surface faces each one.
float3 triplanar(float3 p, float3 n)
{
    float3 w = abs(n);
    w = w * w;
    w = w * w;
    w = w / (w.x + w.y + w.z);
    float3 x = tex2D(diffuseSampler, p.zy * textureScale).rgb;
    float3 y = tex2D(diffuseSampler, p.xz * textureScale).rgb;
    float3 z = tex2D(diffuseSampler, p.xy * textureScale).rgb;
    return x * w.x + y * w.y + z * w.z;
}

//--------------------------------------------------------------- InitialPass

struct SceneInput
{
    float3 position : POSITION;
    float3 normal   : NORMAL;
};

struct SceneVertex
{
    float4 position      : POSITION;
    float3 modelPosition : TEXCOORD0;
    float3 normal        : TEXCOORD1;   // world space
    float3 worldPosition : TEXCOORD2;
};

// What the pixel shader reads of it: shader model 3 takes no POSITION input.
struct ScenePixel
{
    float3 modelPosition : TEXCOORD0;
    float3 normal        : TEXCOORD1;
    float3 worldPosition : TEXCOORD2;
};

SceneVertex sceneVS(SceneInput input)
{
    SceneVertex output;
    output.position = mul(matWVP, float4(input.position, 1.0));
    output.modelPosition = input.position;
    output.normal = mul((float3x3)matWV, input.normal);
    output.worldPosition = mul(matWV, float4(input.position, 1.0)).xyz;
    return output;
}

float4 scenePS(ScenePixel input) : COLOR0
{
    float3 n = normalize(input.normal);
    float3 toEye = cameraPosition.xyz - input.worldPosition;
    float3 v = normalize(toEye);
    float3 l = normalize(lightPosition.xyz - input.worldPosition);
    float3 h = normalize(l + v);

    // A missing base map samples as black; the tint alone then still
    // gives a plain plaster rather than a black model.
    float3 albedo = surfaceTint * (0.3 + 0.7 * triplanar(input.modelPosition, n));

    // The key light stands inside the ring of bunnies, so the camera often
    // looks at their unlit sides: sky, ground and a soft light from the
    // viewer keep those readable, and a rim of key light outlines the
    // bunnies the light stands behind.
    float nDotL = saturate(dot(n, l));
    float nDotV = saturate(dot(n, v));
    float3 ambient = lerp(groundColour, skyColour, 0.5 + 0.5 * n.y);
    float3 lit = albedo * (ambient + fillColour * nDotV + keyColour * nDotL);
    float specular = specularStrength * pow(saturate(dot(n, h)), specularPower) * (nDotL > 0.0 ? 1.0 : 0.0);
    float rim = rimStrength * pow(1.0 - nDotV, 3.0) * saturate(dot(l, -v));
    float3 colour = lit + keyColour * (specular + rim);

    // The focal plane is a plane: blur follows the depth along the view
    // axis, not the distance from the eye.
    float depth = dot(-toEye, normalize(cameraDirection.xyz));
    return float4(saturate(colour), 0.5 - 0.5 * signedBlur(depth));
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

// For the 128 x 128 target: the centre of each target pixel is the centre
// of the 4 x 4 scene texels it reduces.
QuadVertex quadLowVS(QuadInput input)
{
    QuadVertex output;
    output.position = float4(input.position, 1.0);
    output.uv = input.uv + 0.5 * lowTexel;
    return output;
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

// The mean of the 4 x 4 scene texels under each low texel, weighted by
// blur squared: only blurred pixels ever read the reduced image, so sharp
// texels are kept out of it, or their colour would halo around them.
// Alpha keeps the blur of the nearest texel (the largest alpha): that is
// how far a blurred foreground reaches over whatever lies behind it.
float4 downsamplePS(QuadPixel input) : COLOR0
{
    float3 colour = 0.0;
    float weight = 0.0;
    float nearest = 0.0;
    for (int y = 0; y < 4; y++)
    {
        for (int x = 0; x < 4; x++)
        {
            float2 offset = float2(x - 1.5, y - 1.5) * sceneTexel;
            float4 texel = tex2D(highSampler, input.uv + offset);
            float blur = blurOf(texel.a);
            float w = blur * blur + 0.0001;
            colour += texel.rgb * w;
            weight += w;
            nearest = max(nearest, texel.a);
        }
    }
    return float4(colour / weight, nearest);
}

//-------------------------------------------------------------- DepthOfField

// Twelve points spread evenly over the unit disc (a golden-angle spiral).
static const float2 discTaps[12] =
{
    float2( 0.20412,  0.00000),
    float2(-0.26070,  0.23882),
    float2( 0.03990, -0.45469),
    float2( 0.32859,  0.42859),
    float2(-0.60301, -0.10666),
    float2( 0.57123, -0.36337),
    float2(-0.19106,  0.71075),
    float2(-0.36438, -0.70159),
    float2( 0.79056,  0.28871),
    float2(-0.82244,  0.33949),
    float2( 0.39647, -0.84724),
    float2( 0.29298,  0.93407),
};

// A scene sample as a blurred pixel sees it: the more blurred the sample,
// the more of the reduced image it takes, which fills in between the taps.
float3 blurredColour(float4 sharp, float2 uv, float blur)
{
    float3 soft = tex2D(lowSampler, uv).rgb;
    return lerp(sharp.rgb, soft, blur);
}

float4 depthOfFieldPS(QuadPixel input) : COLOR0
{
    float4 centre = tex2D(highSampler, input.uv);
    float4 centreSoft = tex2D(lowSampler, input.uv);
    float centreBlur = blurOf(centre.a);

    // A blurred foreground spreads over whatever lies behind it, in focus
    // or not: the disc grows to the foreground's blur nearby, which the
    // reduced image's alpha carries (0.5 and below: nothing in front).
    float foregroundBlur = saturate(2.0 * centreSoft.a - 1.0);
    float radius = max(centreBlur, foregroundBlur) * maxBlurRadius;

    float3 colour = lerp(centre.rgb, centreSoft.rgb, centreBlur);
    float weight = 1.0;
    for (int i = 0; i < 12; i++)
    {
        float2 offset = discTaps[i] * radius;                 // scene pixels
        float2 uv = input.uv + offset * sceneTexel;
        float4 tap = tex2D(highSampler, uv);
        float tapBlur = blurOf(tap.a);
        // The tap counts when its own circle of confusion reaches us,
        // fading out over the last pixel. What lies behind us reaches no
        // further than our own blur: a blurred background never spreads
        // over a sharper object in front of it.
        float reach = (tap.a < centre.a - depthTolerance) ? min(tapBlur, centreBlur) : tapBlur;
        float w = saturate(reach * maxBlurRadius - length(offset) + 1.0);
        colour += blurredColour(tap, uv, tapBlur) * w;
        weight += w;
    }
    return float4(colour / weight, centre.a);
}

//------------------------------------------------------------------ BlendAll

float4 blendAllPS(QuadPixel input) : COLOR0
{
    float3 colour = tex2D(blend1Sampler, input.uv).rgb
                  + tex2D(blend2Sampler, input.uv).rgb
                  + tex2D(blend3Sampler, input.uv).rgb;
    return float4(colour / 3.0, 1.0);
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
        VertexShader = compile vs_3_0 quadLowVS();
        PixelShader = compile ps_3_0 downsamplePS();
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
