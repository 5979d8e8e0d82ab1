float4 focalPlane
float4 f() : COLOR { return focalPlan * 2 }
struct S { float a : COLOR; ;
technique T { pass P { ZEnabel = true; CullMode = Sideways; VertexShader = compile vs_2_0 nothere(1, 2); } }
#if 1
