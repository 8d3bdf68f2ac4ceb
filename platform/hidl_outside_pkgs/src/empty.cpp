// Empty on purpose: the outside package has no code that this system uses.
namespace {
[[maybe_unused]] const int kPresent = 1;
}
