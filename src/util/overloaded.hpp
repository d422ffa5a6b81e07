// A visitor made of several lambdas, one per alternative of a variant:
// std::visit(Overloaded{[](const A&) {...}, [](const B&) {...}}, value).
#pragma once

namespace qvm {

template <class... Fs>
struct Overloaded : Fs... {
  using Fs::operator()...;
};
// Spelled out: aggregate deduction without a guide needs clang 17 or later.
template <class... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

}  // namespace qvm
