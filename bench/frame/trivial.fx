//-----------------------------------------------------------------------------
// trivial.fx: the demo's effect with nothing in its shaders, the floor under
// the frame's cost. Same techniques, passes, states and host parameters
// as content/dof.fx; each shader returns a constant or one fetch,
// so that what remains of a frame is the device, the draws, the copies, the
// text and the present.
//-----------------------------------------------------------------------------

float4x4 matWVP;
float4x4 matWV;

float4 distances;
float4 cameraDirection;
float4 cameraPosition;
float4 lightPosition;

texture diffuseTexture;
texture backBufferHigh;
texture backBufferLow;
texture blend1;
texture blend2;
texture blend3;

float lensRadius = 0.5;

static const float2 sceneTexel = float2(1.0 / 512.0, 1.0 / 512.0);
static const float2 lowTexel   = float2(1.0 / 128.0, 1.0 / 128.0);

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

struct QuadVertex
{
    float4 position : POSITION;
    float2 uv       : TEXCOORD0;
};

float4 sceneVS(float3 position : POSITION) : POSITION
{
    return mul(matWVP, float4(position, 1.0));
}

float4 scenePS() : COLOR0
{
    return float4(0.8, 0.8, 0.8, 0.5);
}

// The two fields of the low texture, each a pass into its half.
QuadVertex quadFieldVS(float3 position, float2 uv, float top)
{
    QuadVertex output;
    output.position = float4(position.x, 0.5 * position.y + top, position.z, 1.0);
    output.uv = uv + 0.5 * lowTexel;
    return output;
}

QuadVertex quadNearVS(float3 position : POSITION, float2 uv : TEXCOORD0)
{
    return quadFieldVS(position, uv, 0.5);
}

QuadVertex quadFarVS(float3 position : POSITION, float2 uv : TEXCOORD0)
{
    return quadFieldVS(position, uv, -0.5);
}

QuadVertex quadSceneVS(float3 position : POSITION, float2 uv : TEXCOORD0)
{
    QuadVertex output;
    output.position = float4(position, 1.0);
    output.uv = uv + 0.5 * sceneTexel;
    return output;
}

float4 downsamplePS(float2 uv : TEXCOORD0) : COLOR0
{
    return tex2D(highSampler, uv);
}

float4 depthOfFieldPS(float2 uv : TEXCOORD0) : COLOR0
{
    return tex2D(lowSampler, uv);
}

float4 blendAllPS(float2 uv : TEXCOORD0) : COLOR0
{
    return tex2D(blend1Sampler, uv);
}

technique InitialPass
{
    pass P0
    {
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
        PixelShader = compile ps_3_0 downsamplePS();
    }
    pass P1
    {
        VertexShader = compile vs_3_0 quadFarVS();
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
