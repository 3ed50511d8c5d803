// The runtime's math functions, run by an ozmos program under ozrun, against
// the host's libm on the same inputs. For every function:
// - a table of special values (signed zeros, infinities, NaN, the domain
//   edges, the smallest and largest values, and for two arguments every
//   pair of them): where the host's function of the same type answers NaN,
//   zero or infinity, the answer must be the same, sign included;
// - a random sweep over the function's domain.
// Elsewhere the error is measured in ulps of the result's type against the
// host's long double function (64-bit significand, so its own error is
// some 2^-11 ulp of a double): it must stay within the function's bound,
// the one runtime/README.md states. Functions that are exact must equal the
// host's function of the same type bit for bit. The largest error seen is
// printed with each test.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iomanip>
#include <iostream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

struct Input {
  char name[8];
  double a, b;
};

struct Output {
  double result, second;
};

static_assert(sizeof(Input) == 24 && sizeof(Output) == 16);

std::vector<Output> evaluate_on_ozmos(const std::string& name, const std::vector<double>& a,
                                      const std::vector<double>& b) {
  host_test::TempDir dir("ozmos-libm");
  std::string bytes(a.size() * sizeof(Input), '\0');
  for (size_t i = 0; i < a.size(); ++i) {
    Input in{};
    std::strncpy(in.name, name.c_str(), sizeof in.name);
    in.a = a[i];
    in.b = b[i];
    std::memcpy(&bytes[i * sizeof in], &in, sizeof in);
  }
  host_test::write_file(dir / "inputs", bytes);
  host_test::RunResult r = host_test::run_program(
      {host_test::staged("bin/ozrun"), OZMOS_PROG_LIBM_EVAL, dir / "inputs"});
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<Output> out(r.out.size() / sizeof(Output));
  std::memcpy(out.data(), r.out.data(), out.size() * sizeof(Output));
  EXPECT_EQ(out.size(), a.size());
  out.resize(a.size());
  return out;
}

// The distance in representable values of the type, 0 for +0 and -0.
template <typename Float>
uint64_t ulp_distance(Float x, Float y) {
  using Bits = std::conditional_t<sizeof(Float) == 8, uint64_t, uint32_t>;
  auto ordered = [](Float v) {
    Bits bits;
    std::memcpy(&bits, &v, sizeof v);
    constexpr Bits SIGN = Bits{1} << (sizeof(Bits) * 8 - 1);
    return (bits & SIGN) ? -static_cast<int64_t>(bits & ~SIGN) : static_cast<int64_t>(bits);
  };
  if (std::isnan(x) || std::isnan(y)) return std::isnan(x) && std::isnan(y) ? 0 : UINT64_MAX;
  int64_t d = ordered(x) - ordered(y);
  return d < 0 ? static_cast<uint64_t>(-d) : static_cast<uint64_t>(d);
}

// |ours - exact| in ulps of Float at the exact value (the spacing of Float
// values there, subnormals included).
template <typename Float>
long double ulp_error(Float ours, long double exact) {
  if (std::isnan(ours) || std::isnan(exact))
    return std::isnan(ours) && std::isnan(exact) ? 0 : INFINITY;
  if (std::isinf(exact) || std::isinf(ours)) {
    // Past the largest finite value the next "value" is infinity.
    long double top = std::numeric_limits<Float>::max();
    if (std::isinf(ours) && std::fabs(exact) > top) return (ours > 0) == (exact > 0) ? 0 : INFINITY;
    if (std::isinf(exact)) return ours == exact ? 0 : INFINITY;
    exact = std::copysign(top, exact) * 2;  // just beyond the top, for the distance below
  }
  constexpr int DIGITS = std::numeric_limits<Float>::digits;
  long double magnitude = std::fabs(exact);
  int e = magnitude == 0 ? std::numeric_limits<Float>::min_exponent : std::ilogb(magnitude) + 1;
  e = std::max(e, std::numeric_limits<Float>::min_exponent);
  long double ulp = std::ldexp(1.0L, e - DIGITS);
  return std::fabs(static_cast<long double>(ours) - exact) / ulp;
}

template <typename Float>
bool same_special(Float ours, Float host) {
  if (std::isnan(host)) return std::isnan(ours);
  return ours == host && std::signbit(ours) == std::signbit(host);
}

using Generator = std::function<double(std::mt19937_64&)>;

struct FunctionCase {
  std::string name;
  bool is_float;
  int arity;
  double bound_ulps;                           // 0: bit for bit as the host's function
  std::function<double(double, double)> host;  // the host's function of the same type, widened
  Generator a, b;                              // the sweep's distributions
  std::function<long double(double, double)> exact = nullptr;  // the long double reference
  std::function<double(const Output&)> pick = [](const Output& o) { return o.result; };
};

// A value with a uniformly random exponent in [lo, hi] and significand.
Generator log_uniform(int lo, int hi, bool both_signs = true) {
  return [=](std::mt19937_64& g) {
    double m = std::uniform_real_distribution<double>(1.0, 2.0)(g);
    int e = std::uniform_int_distribution<int>(lo, hi)(g);
    double v = std::ldexp(m, e);
    return both_signs && (g() & 1) ? -v : v;
  };
}

Generator uniform(double lo, double hi) {
  return [=](std::mt19937_64& g) { return std::uniform_real_distribution<double>(lo, hi)(g); };
}

// Half the draws from each of two distributions.
Generator either(Generator first, Generator second) {
  return [=](std::mt19937_64& g) { return (g() & 1) ? first(g) : second(g); };
}

// Near k * pi / 2, where the reduction of sin, cos and tan cancels most.
Generator near_half_pi_multiples(double max_k) {
  return [=](std::mt19937_64& g) {
    double k = std::floor(std::uniform_real_distribution<double>(1, max_k)(g));
    double x = k * (M_PI / 2);
    int steps = std::uniform_int_distribution<int>(-3, 3)(g);
    for (int i = 0; i < std::abs(steps); ++i) x = std::nextafter(x, steps > 0 ? INFINITY : 0);
    return x;
  };
}

Generator integers(int lo, int hi) {
  return [=](std::mt19937_64& g) { return double(std::uniform_int_distribution<int>(lo, hi)(g)); };
}

Generator halves(int max) {
  return [=](std::mt19937_64& g) {
    return std::uniform_int_distribution<int>(-2 * max, 2 * max)(g) * 0.5;
  };
}

const double INF = std::numeric_limits<double>::infinity();
const double NAN_VALUE = std::numeric_limits<double>::quiet_NaN();

std::vector<double> special_values(bool is_float) {
  double max = is_float ? std::numeric_limits<float>::max() : std::numeric_limits<double>::max();
  double min_normal =
      is_float ? std::numeric_limits<float>::min() : std::numeric_limits<double>::min();
  double min_sub = is_float ? std::numeric_limits<float>::denorm_min()
                            : std::numeric_limits<double>::denorm_min();
  std::vector<double> v = {0.0,        INF,     NAN_VALUE, 1.0,   0.5,   2.0,      3.0,
                           1.5,        10.0,    0.1,       100.0, M_PI,  M_PI / 2, max,
                           min_normal, min_sub, 1e-5,      88.7,  709.7, 745.2};
  // The double nearest to a multiple of pi/2, 6381956970095103 * 2^797: its
  // distance is about 2^-61, the hardest case for sin, cos and tan.
  // And the two doubles on either side of the reduction's change of method.
  const double hardest[] = {std::ldexp(6381956970095103.0, 797), 0x1p32 * 1.5707963267341256,
                            std::nextafter(0x1p32 * 1.5707963267341256, 0.0)};
  std::vector<double> both;
  if (!is_float)
    for (double x : hardest) {
      both.push_back(x);
      both.push_back(-x);
    }
  for (double x : v) {
    both.push_back(x);
    both.push_back(-x);
  }
  if (is_float)
    for (double& x : both) x = static_cast<float>(x);
  return both;
}

template <typename Float>
void check_results(const FunctionCase& fc, const std::vector<double>& a,
                   const std::vector<double>& b, const std::vector<Output>& out, bool special,
                   long double* worst) {
  int reported = 0;
  for (size_t i = 0; i < out.size(); ++i) {
    Float ours = static_cast<Float>(fc.pick(out[i]));
    Float host = static_cast<Float>(fc.host(a[i], b[i]));
    bool ok;
    long double error = 0;
    bool exact_kind = std::isnan(host) || host == 0 || std::isinf(host);
    if (special && exact_kind) {
      ok = same_special(ours, host);
    } else if (fc.bound_ulps == 0) {
      ok = ulp_distance(ours, host) == 0;
      error = ok ? 0 : static_cast<long double>(ulp_distance(ours, host));
    } else {
      error = ulp_error(ours, fc.exact(a[i], b[i]));
      ok = error <= fc.bound_ulps;
    }
    *worst = std::max(*worst, error);
    if (!ok && reported++ < 10)
      ADD_FAILURE() << std::setprecision(17) << fc.name << "(" << a[i]
                    << (fc.arity == 2 ? ", " + std::to_string(b[i]) : "") << ") = " << ours
                    << ", host " << host << ": " << static_cast<double>(error) << " ulps"
                    << (special ? " (special value)" : "");
  }
}

class Libm : public testing::TestWithParam<FunctionCase> {};

TEST_P(Libm, SpecialValuesAndSweepWithinBound) {
  const FunctionCase& fc = GetParam();
  std::vector<double> a, b;
  std::vector<double> specials = special_values(fc.is_float);
  for (double x : specials) {
    if (fc.arity == 1) {
      a.push_back(x);
      b.push_back(0);
    } else {
      for (double y : specials) {
        a.push_back(x);
        b.push_back(y);
      }
    }
  }
  size_t special_count = a.size();
  std::mt19937_64 g(0x0badc0ffee + std::hash<std::string>{}(fc.name));
  constexpr int SWEEP = 20000;
  for (int i = 0; i < SWEEP; ++i) {
    double x = fc.a(g), y = fc.arity == 2 ? fc.b(g) : 0;
    if (fc.is_float) {
      x = static_cast<float>(x);
      y = static_cast<float>(y);
    }
    a.push_back(x);
    b.push_back(y);
  }
  std::vector<Output> out = evaluate_on_ozmos(fc.name, a, b);
  ASSERT_EQ(out.size(), a.size());
  auto part = [&](size_t from, size_t to, std::vector<double>& v) {
    return std::vector<double>(v.begin() + from, v.begin() + to);
  };
  auto outs = [&](size_t from, size_t to) {
    return std::vector<Output>(out.begin() + from, out.begin() + to);
  };
  long double worst_special = 0, worst_sweep = 0;
  auto check = fc.is_float ? check_results<float> : check_results<double>;
  check(fc, part(0, special_count, a), part(0, special_count, b), outs(0, special_count), true,
        &worst_special);
  check(fc, part(special_count, a.size(), a), part(special_count, a.size(), b),
        outs(special_count, a.size()), false, &worst_sweep);
  double worst = static_cast<double>(std::max(worst_special, worst_sweep));
  std::cout << fc.name << ": largest error " << std::setprecision(4) << worst << " ulps (bound "
            << fc.bound_ulps << ")\n";
  RecordProperty("largest_error_ulps", std::to_string(worst));
}

// One double and one float row per function, with the same sweep.
void add(std::vector<FunctionCase>& cases, const std::string& name, double bound,
         double (*d)(double), float (*f)(float), long double (*l)(long double), Generator a) {
  auto exact = [l](double x, double) { return l(x); };
  cases.push_back(
      {name, false, 1, bound, [d](double x, double) { return d(x); }, a, nullptr, exact});
  cases.push_back({name + "f", true, 1, bound, [f](double x, double) { return f(float(x)); }, a,
                   nullptr, exact});
}

void add2(std::vector<FunctionCase>& cases, const std::string& name, double bound,
          double (*d)(double, double), float (*f)(float, float),
          long double (*l)(long double, long double), Generator a, Generator b) {
  auto exact = [l](double x, double y) { return l(x, y); };
  cases.push_back(
      {name, false, 2, bound, [d](double x, double y) { return d(x, y); }, a, b, exact});
  cases.push_back({name + "f", true, 2, bound,
                   [f](double x, double y) { return f(float(x), float(y)); }, a, b, exact});
}

std::vector<FunctionCase> all_cases() {
  std::vector<FunctionCase> s;
  Generator anything = either(log_uniform(-1074, 1023), halves(1 << 20));
  Generator positive = either(log_uniform(-1074, 1023, false), uniform(0.5, 2.0));
  add(s, "fabs", 0, ::fabs, ::fabsf, ::fabsl, anything);
  add(s, "sqrt", 0, ::sqrt, ::sqrtf, ::sqrtl, positive);
  add(s, "floor", 0, ::floor, ::floorf, ::floorl, anything);
  add(s, "ceil", 0, ::ceil, ::ceilf, ::ceill, anything);
  add(s, "trunc", 0, ::trunc, ::truncf, ::truncl, anything);
  add(s, "round", 0, ::round, ::roundf, ::roundl, anything);
  add(s, "cbrt", 0.51, ::cbrt, ::cbrtf, ::cbrtl, anything);
  add(s, "exp", 0.51, ::exp, ::expf, ::expl, either(uniform(-745, 710), uniform(-2, 2)));
  add(s, "exp2", 0.51, ::exp2, ::exp2f, ::exp2l, either(uniform(-1075, 1024), uniform(-2, 2)));
  add(s, "log", 0.51, ::log, ::logf, ::logl, positive);
  add(s, "log2", 0.51, ::log2, ::log2f, ::log2l, positive);
  add(s, "log10", 0.51, ::log10, ::log10f, ::log10l, positive);
  Generator angles =
      either(either(uniform(-10, 10), log_uniform(-30, 32)), near_half_pi_multiples(4e9));
  add(s, "sin", 0.51, ::sin, ::sinf, ::sinl, angles);
  add(s, "cos", 0.51, ::cos, ::cosf, ::cosl, angles);
  add(s, "tan", 0.51, ::tan, ::tanf, ::tanl, angles);
  Generator unit = either(uniform(-1, 1), log_uniform(-60, -1));
  add(s, "asin", 0.51, ::asin, ::asinf, ::asinl, unit);
  add(s, "acos", 0.51, ::acos, ::acosf, ::acosl, unit);
  add(s, "atan", 0.51, ::atan, ::atanf, ::atanl, log_uniform(-80, 80));
  Generator hyperbolic = either(uniform(-720, 720), log_uniform(-40, 3));
  add(s, "sinh", 0.51, ::sinh, ::sinhf, ::sinhl, hyperbolic);
  add(s, "cosh", 0.51, ::cosh, ::coshf, ::coshl, hyperbolic);
  add(s, "tanh", 0.51, ::tanh, ::tanhf, ::tanhl, either(uniform(-25, 25), log_uniform(-40, 1)));
  // pow's exponent y * log2|x| carries a relative error of 2^-64 and can
  // reach 1075, which shows in a double result.
  add2(s, "pow", 1, ::pow, ::powf, ::powl,
       either(log_uniform(-30, 30, false), either(uniform(0.9, 1.1), integers(-20, 20))),
       either(uniform(-40, 40), integers(-30, 30)));
  add2(s, "atan2", 0.51, ::atan2, ::atan2f, ::atan2l, log_uniform(-60, 60), log_uniform(-60, 60));
  add2(s, "hypot", 0.51, ::hypot, ::hypotf, ::hypotl, log_uniform(-1074, 1023),
       log_uniform(-1074, 1023));
  add2(s, "fmod", 0, ::fmod, ::fmodf, ::fmodl, log_uniform(-100, 100), log_uniform(-100, 100));

  // The exact splitters and scalers; each compared on one of its outputs.
  FunctionCase ldexp_d{"ldexp",
                       false,
                       2,
                       0,
                       [](double x, double e) { return ::ldexp(x, int(e)); },
                       log_uniform(-1074, 1023),
                       integers(-2200, 2200)};
  FunctionCase ldexp_f{"ldexpf",
                       true,
                       2,
                       0,
                       [](double x, double e) { return ::ldexpf(float(x), int(e)); },
                       log_uniform(-149, 127),
                       integers(-300, 300)};
  s.push_back(ldexp_d);
  s.push_back(ldexp_f);
  for (bool is_float : {false, true}) {
    std::string suffix = is_float ? "f" : "";
    FunctionCase frac{"frexp" + suffix, is_float, 1, 0, nullptr, anything, nullptr};
    frac.host = is_float ? std::function<double(double, double)>([](double x, double) {
      int e;
      return ::frexpf(float(x), &e);
    })
                         : [](double x, double) {
                             int e;
                             return ::frexp(x, &e);
                           };
    s.push_back(frac);
    FunctionCase expo = frac;
    expo.name = "frexp" + suffix;
    expo.host = is_float ? std::function<double(double, double)>([](double x, double) {
      int e = 0;
      ::frexpf(float(x), &e);
      return double(e);
    })
                         : [](double x, double) {
                             int e = 0;
                             ::frexp(x, &e);
                             return double(e);
                           };
    expo.pick = [](const Output& o) { return o.second; };
    s.push_back(expo);
    FunctionCase fraction{"modf" + suffix, is_float, 1, 0, nullptr, anything, nullptr};
    fraction.host = is_float ? std::function<double(double, double)>([](double x, double) {
      float w;
      return ::modff(float(x), &w);
    })
                             : [](double x, double) {
                                 double w;
                                 return ::modf(x, &w);
                               };
    s.push_back(fraction);
    FunctionCase whole = fraction;
    whole.host = is_float ? std::function<double(double, double)>([](double x, double) {
      float w;
      ::modff(float(x), &w);
      return double(w);
    })
                          : [](double x, double) {
                              double w;
                              ::modf(x, &w);
                              return w;
                            };
    whole.pick = [](const Output& o) { return o.second; };
    s.push_back(whole);
  }
  return s;
}

std::string case_name(const testing::TestParamInfo<FunctionCase>& info) {
  return std::to_string(info.index) + "_" + info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Functions, Libm, testing::ValuesIn(all_cases()), case_name);

}  // namespace
