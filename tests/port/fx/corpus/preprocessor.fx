#define TAPS 4
#define CAT(a, b) a##b
#define STR(x) #x
#define WEIGHT(i) (1.0 / (i + 1))
#if defined(TAPS) && TAPS > 2
static const float weights[TAPS] = { WEIGHT(0), WEIGHT(1), WEIGHT(2), WEIGHT(3) };
#elif TAPS == 1
static const float weights[1] = { 1 };
#else
#error no taps
#endif
#ifndef NOTHING
float CAT(gain, 2) = 2;
#endif
#line 40 "blur.fx"
#pragma pack_matrix(row_major)
#undef TAPS
string name = STR(blur kernel);
