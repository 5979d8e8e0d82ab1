texture sceneTexture;
sampler sceneSampler = sampler_state { Texture = <sceneTexture>; MinFilter = Point; MagFilter = Point; AddressU = Clamp; AddressV = Clamp; };
float blurAmount = 0.5;
int steps = 3;
bool invert = false;
struct Quad { float4 p : POSITION; float2 uv : TEXCOORD0; };
Quad quadVS(float3 p : POSITION, float2 uv : TEXCOORD0) { Quad q; q.p = float4(p, 1); q.uv = uv; return q; }
float4 blur(float2 uv, uniform int taps)
{
    float4 sum = 0;
    [unroll] for (int i = 0; i < taps; i++)
    {
        if (i == 2) continue;
        sum += tex2D(sceneSampler, uv + float2(i, -i) * 0.001);
    }
    sum /= taps;
    return invert ? 1 - sum : sum;
}
float4 blurPS(float2 uv : TEXCOORD0, float2 vpos : VPOS) : COLOR
{
    float4 c = blur(uv, 4);
    clip(c.a - 0.01);
    float2 f = frac(vpos * 0.5);
    return lerp(c, c.gbra, blurAmount * step(0.5, f.x)) * (steps > 2 ? 1 : 0.5);
}
technique Blur
{
    pass P0
    {
        ZEnable = false; AlphaBlendEnable = true; SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha;
        ColorWriteEnable = Red | Green | Blue; DepthBias = 0.5; AlphaRef = (steps * 10);
        VertexShader = compile vs_3_0 quadVS();
        PixelShader = compile ps_3_0 blurPS();
    }
}
