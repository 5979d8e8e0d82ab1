// The language's corners: thin matrices, switch, statics, casts, arrays.
static const int N = 2;
struct A { float a; };
struct B : A { float2 b; int c; };
B items[N] = { 1, 2, 3, 4,  5, 6, 7, 8 };
float1x4 R = { 1, 2, 3, 4 };
float4x1 C : register(c4);
DWORD d = 3;
unsigned int u = 4;
int which;
float w[] = { 1, 2, 4 };
float count() { static int n; n++; return n; }
float pick(int k) { float r = 0; switch (k) { case 0: r = 1; break; case 1: case 2: r = 2; default: r += 1; } return r; }
struct V { float4 pos : POSITION; float4 t[2] : TEXCOORD0; float2x4 m : TEXCOORD2; };
struct P { float4 t[2] : TEXCOORD0; float2x4 m : TEXCOORD2; };
V vs(float4 p : POSITION) { V o = (V)0; o.pos = p; o.t[1] = mul(R, float4x4(p, p, p, p)); o.m = float2x4(p.xy, -2147483648 / -1, -42 % 5, p); return o; }
float4 ps(P i, float4 vp : SV_Position) : COLOR
{
    B b = items[which];
    float2x2 m = float4(1, 2, 3, 4);
    m._m00_m11 = float2(atan2(-0.0, -1.0), rcp(2));
    float4 s = (float4)b;
    [unroll] for (int k = 0; k < 3; k++) s += w[k] * pick(k);
    bool any2 = any(m > 1);
    return s + mul(C, R)[1] + (any2 ? count() : count()) + dst(s, i.t[0]) + max(m, 0)[0].xyxy;
}
technique T { pass P { VertexShader = compile vs_3_0 vs(); PixelShader = compile ps_3_0 ps(); } }
