#pragma once

namespace drovan {

// Lambdas combined into one visitor for std::visit.
template <class... F>
struct overloaded : F... {
  using F::operator()...;
};
// Spelled out for compilers that do not deduce an aggregate's arguments
// (clang before 17, which builds the fuzz targets).
template <class... F>
overloaded(F...) -> overloaded<F...>;

}  // namespace drovan
