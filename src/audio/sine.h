// The sine and rounding the renderer needs, without the maths library: the terminal program
// links no libm (a third of a megabyte mapped before its first screen for three functions).
// Both follow the C library's results: the sine within an ulp of it (it is one, to the last
// bit, on nearly every argument), the rounding exactly.
#pragma once

#include <algorithm>
#include <cmath>

namespace audio::detail {

// sin(x) of |x| reduced by x + y = x - n pi/2 (y the tail below x's last bit), on [-pi/4, pi/4].
// The polynomials are the minimax ones of Sun's fdlibm (freely distributable), whose kernels
// these are.
inline double kernel_sin(double x, double y) {
    constexpr double s1 = -1.66666666666666324348e-01;
    constexpr double s2 = 8.33333333332248946124e-03;
    constexpr double s3 = -1.98412698298579493134e-04;
    constexpr double s4 = 2.75573137070700676789e-06;
    constexpr double s5 = -2.50507602534068634195e-08;
    constexpr double s6 = 1.58969099521155010221e-10;
    const double z = x * x;
    const double v = z * x;
    const double r = s2 + z * (s3 + z * (s4 + z * (s5 + z * s6)));
    return x - ((z * (0.5 * y - v * r) - y) - v * s1);
}

inline double kernel_cos(double x, double y) {
    constexpr double c1 = 4.16666666666666019037e-02;
    constexpr double c2 = -1.38888888888741095749e-03;
    constexpr double c3 = 2.48015872894767294178e-05;
    constexpr double c4 = -2.75573143513906633035e-07;
    constexpr double c5 = 2.08757232129817482790e-09;
    constexpr double c6 = -1.13596475577881948265e-11;
    const double z = x * x;
    const double w = z * z;
    const double r = z * (c1 + z * (c2 + z * c3)) + w * w * (c4 + z * (c5 + z * c6));
    const double hz = 0.5 * z;
    const double one_minus = 1.0 - hz;
    return one_minus + (((1.0 - one_minus) - hz) + (z * r - x * y));
}

// x rounded to the nearest integer, halves to even and the sign kept (nearbyint's result in the
// default rounding mode), for |x| <= 2^51: adding 2^52 leaves no bit below the units. (fabs and
// copysign are the compiler's own, a bit each.)
inline double round_even(double x) {
    constexpr double shift = 0x1p52;
    return std::copysign((std::fabs(x) + shift) - shift, x);
}

// a - b as s + e exactly (Knuth's two-sum), whatever the sizes of a and b.
inline void two_diff(double a, double b, double& s, double& e) {
    s = a - b;
    const double bb = s - a;
    e = (a - (s - bb)) - (b + bb);
}

// sin(x) for |x| < 2^20 (the renderer's arguments stay below 80). x is brought to [-pi/4, pi/4]
// by the nearest multiple n of pi/2, taken off in parts of 33 bits, so that the remainder keeps
// its precision however close x lies to a multiple.
inline double sine(double x) {
    constexpr double two_over_pi = 6.36619772367581382433e-01;
    constexpr double pio2_1 = 1.57079632673412561417e+00;  // pi/2's first 33 bits
    constexpr double pio2_2 = 6.07710050630396597660e-11;  // its next 33
    constexpr double pio2_3 = 2.02226624871116645580e-21;  // and the next
    constexpr double pio2_3t = 8.47842766036889956997e-32; // pi/2 less the three above
    if (std::fabs(x) < 0x1p-26) return x; // sin x rounds to x (and keeps a zero's sign)
    const double n = round_even(x * two_over_pi);
    // n has at most 21 bits, so each product with a part is exact; x - n * pio2_1 is exact too,
    // the two being within a factor of two of each other (or n being 0).
    double r = x - n * pio2_1;
    double e2 = 0.0;
    double e3 = 0.0;
    two_diff(r, n * pio2_2, r, e2);
    two_diff(r, n * pio2_3, r, e3);
    const double tail = (e2 + e3) - n * pio2_3t;
    const double hi = r + tail;
    const double lo = (r - hi) + tail;
    switch (static_cast<long long>(n) & 3) {
    case 0:
        return kernel_sin(hi, lo);
    case 1:
        return kernel_cos(hi, lo);
    case 2:
        return -kernel_sin(hi, lo);
    default:
        return -kernel_cos(hi, lo);
    }
}

// nearbyint(x) clamped to [lo, hi], integer bounds: rounding and clamping commute there, and
// the clamp brings every finite x into round_even's range.
inline double round_clamped(double x, double lo, double hi) {
    return round_even(std::clamp(x, lo, hi));
}

} // namespace audio::detail
