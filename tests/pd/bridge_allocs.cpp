// A test-only Pd library that counts heap allocations between two points of the DSP chain.
// Preloaded (LD_PRELOAD) it replaces malloc and its kin with counting ones; loaded with -lib
// as well it adds two signal classes that pass their input through:
//   [alloc_begin~]  notes the count when its perform routine runs
//   [alloc_end~]    adds what was allocated since [alloc_begin~] ran; "reset" starts afresh,
//                   "bang" prints "allocations: K in N blocks" (or "allocations: not counted"
//                   when the library was not preloaded)
// Chained [alloc_begin~] -> [X~] -> [alloc_end~], Pd runs X~'s perform routine between them.
#include <m_pd.h>

#include <atomic>
#include <cstddef>

namespace {
std::atomic<long> count{0};
long begun = 0;
long total = 0;
long blocks = 0;
bool live = false;
}  // namespace

#if !defined(__SANITIZE_ADDRESS__)
// glibc's own entry points: no dlsym, which allocates itself.
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);

void* malloc(std::size_t n) {
  count.fetch_add(1, std::memory_order_relaxed);
  return __libc_malloc(n);
}
void* calloc(std::size_t n, std::size_t k) {
  count.fetch_add(1, std::memory_order_relaxed);
  return __libc_calloc(n, k);
}
void* realloc(void* p, std::size_t n) {
  count.fetch_add(1, std::memory_order_relaxed);
  return __libc_realloc(p, n);
}
void* memalign(std::size_t a, std::size_t n) {
  count.fetch_add(1, std::memory_order_relaxed);
  return __libc_memalign(a, n);
}
void* aligned_alloc(std::size_t a, std::size_t n) { return memalign(a, n); }
int posix_memalign(void** out, std::size_t a, std::size_t n) {
  void* p = memalign(a, n);
  if (!p) return 12;  // ENOMEM
  *out = p;
  return 0;
}
}
#endif

namespace {

struct Pass {
  t_object obj;
  t_float f;
  bool end;
};

t_class* begin_class = nullptr;
t_class* end_class = nullptr;

t_int* pass_perform(t_int* w) {
  auto* x = reinterpret_cast<Pass*>(w[1]);
  const t_sample* in = reinterpret_cast<t_sample*>(w[2]);
  t_sample* out = reinterpret_cast<t_sample*>(w[3]);
  const int n = static_cast<int>(w[4]);
  const long now = count.load(std::memory_order_relaxed);
  if (x->end) {
    total += now - begun;
    ++blocks;
  } else {
    begun = now;
  }
  if (in != out)
    for (int k = 0; k < n; ++k) out[k] = in[k];
  return w + 5;
}

void pass_dsp(Pass* x, t_signal** sp) {
  dsp_add(pass_perform, 4, x, sp[0]->s_vec, sp[1]->s_vec, static_cast<t_int>(sp[0]->s_n));
}

void* pass_new(t_class* c, bool end) {
  auto* x = reinterpret_cast<Pass*>(pd_new(c));
  x->f = 0;
  x->end = end;
  outlet_new(&x->obj, &s_signal);
  return x;
}
void* begin_new() { return pass_new(begin_class, false); }
void* end_new() { return pass_new(end_class, true); }

void end_reset(Pass*) { total = blocks = 0; }
void end_bang(Pass*) {
  if (live)
    post("allocations: %ld in %ld blocks", total, blocks);
  else
    post("allocations: not counted");
}

}  // namespace

extern "C" void bridge_allocs_setup(void) {
  // Preloaded, our malloc is the one everybody calls: one call through a pointer the
  // compiler cannot see through shows it.
  void* (*volatile get)(std::size_t) = &::malloc;
  void (*volatile put)(void*) = &::free;
  const long before = count.load();
  put(get(16));
  live = count.load() > before;

  begin_class = class_new(gensym("alloc_begin~"), reinterpret_cast<t_newmethod>(begin_new), nullptr, sizeof(Pass),
                          CLASS_DEFAULT, A_NULL);
  CLASS_MAINSIGNALIN(begin_class, Pass, f);
  class_addmethod(begin_class, reinterpret_cast<t_method>(pass_dsp), gensym("dsp"), A_CANT, A_NULL);
  end_class = class_new(gensym("alloc_end~"), reinterpret_cast<t_newmethod>(end_new), nullptr, sizeof(Pass),
                        CLASS_DEFAULT, A_NULL);
  CLASS_MAINSIGNALIN(end_class, Pass, f);
  class_addmethod(end_class, reinterpret_cast<t_method>(pass_dsp), gensym("dsp"), A_CANT, A_NULL);
  class_addmethod(end_class, reinterpret_cast<t_method>(end_reset), gensym("reset"), A_NULL);
  class_addbang(end_class, reinterpret_cast<t_method>(end_bang));
}
