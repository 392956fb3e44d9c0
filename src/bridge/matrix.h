// Double sample matrices: DSP blocks and the views into them.
#pragma once

#include <cstddef>
#include <vector>

namespace brevane {

/// A non-owning header over rows x cols doubles stored row by row, `stride` samples apart
/// (stride >= cols). A view into a wider buffer is just a Matrix with a larger stride.
struct Matrix {
  double* data = nullptr;
  int rows = 0;
  int cols = 0;
  int stride = 0;

  double* row(int i) const { return data + static_cast<std::ptrdiff_t>(i) * stride; }
  int samples() const { return rows * cols; }
};

/// An owning, zero-filled matrix with stride == cols. Allocates only when made.
struct Buffer {
  std::vector<double> store;
  Matrix m;

  Buffer() = default;
  Buffer(int rows, int cols)
      : store(static_cast<std::size_t>(rows > 0 && cols > 0 ? rows * cols : 0), 0.0),
        m{store.data(), rows, cols, cols} {}
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  Buffer(Buffer&& o) noexcept : store(std::move(o.store)), m(o.m) { m.data = store.data(); }
  Buffer& operator=(Buffer&& o) noexcept {
    store = std::move(o.store);
    m = o.m;
    m.data = store.data();
    return *this;
  }
};

}  // namespace brevane
