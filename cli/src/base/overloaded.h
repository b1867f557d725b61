#pragma once

namespace drovan {

// Lambdas combined into one visitor for std::visit.
template <class... F>
struct overloaded : F... {
  using F::operator()...;
};

}  // namespace drovan
