// A lit, textured scene pass and a screen-quad pass.
float4x4 matWVP;
float4x4 matWV;
float4 lightPosition = { 0, 4, 4, 1 };
float4 distances = float4(3, 25, 40, 1);
texture diffuseTexture;
sampler2D diffuseSampler = sampler_state
{
    Texture = <diffuseTexture>;
    MinFilter = Linear; MagFilter = Linear; MipFilter = Linear;
    AddressU = Wrap; AddressV = Wrap;
};
struct VsIn { float3 position : POSITION; float3 normal : NORMAL; };
struct VsOut { float4 position : POSITION; float3 normal : TEXCOORD0; float3 world : TEXCOORD1; };
VsOut sceneVS(VsIn i)
{
    VsOut o = (VsOut)0;
    o.position = mul(matWVP, float4(i.position, 1));
    o.normal = mul((float3x3)matWV, i.normal);
    o.world = mul(matWV, float4(i.position, 1)).xyz;
    return o;
}
float4 scenePS(VsOut i) : COLOR0
{
    float3 n = normalize(i.normal);
    float3 l = normalize(lightPosition.xyz - i.world);
    float4 c = tex2D(diffuseSampler, i.world.xz * 0.1);
    return float4(c.rgb * saturate(dot(n, l)), 1 - saturate(abs(length(i.world) - distances.y) / 10));
}
technique InitialPass < string group = "scene"; >
{
    pass P0
    {
        CullMode = CCW; ZEnable = true; ZWriteEnable = true; ZFunc = LessEqual;
        VertexShader = compile vs_1_1 sceneVS();
        PixelShader = compile ps_2_0 scenePS();
    }
}
