// The Faust DSP module library: opens compiled modules (see vexmor_module.h), keeps each
// loaded build while any of its instances lives, and runs instances over Matrix blocks.
//
// A module file is read once, checked, and loaded from a private copy: the file on disk may be
// rebuilt, truncated or overwritten in place at any time, and the code that runs must not change
// with it. A load always takes the file as it is now; builds with the same bytes share one copy.
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "bridge/faust.h"
#include "vexmor_module.h"

namespace faust {

namespace {

// Samples converted per compute call of a single-precision module.
constexpr int single_chunk = 256;

struct Library {
  std::string image;  // the bytes it was loaded from
  void* handle = nullptr;
  const vexmor_module_v1* mod = nullptr;
  int instances = 0;
};

// Loaded builds. Only touched from the thread that loads modules.
std::vector<std::unique_ptr<Library>>& libraries() {
  // Never destroyed: instances held by globals (the crossfade DSP) or released while the
  // process exits still find their library here.
  static auto& libs = *new std::vector<std::unique_ptr<Library>>;
  return libs;
}

int live_count = 0;

// Saves the floating-point control mode and puts it back when going out of scope.
class fp_mode_guard {
 public:
#if defined(__SSE__)
  fp_mode_guard() : saved_(_mm_getcsr()) {}
  ~fp_mode_guard() { _mm_setcsr(saved_); }

 private:
  unsigned saved_;
#elif defined(__aarch64__)
  fp_mode_guard() { asm volatile("mrs %0, fpcr" : "=r"(saved_)); }
  ~fp_mode_guard() { asm volatile("msr fpcr, %0" : : "r"(saved_)); }

 private:
  unsigned long long saved_;
#endif
};

// Denormals flushed to zero (and read as zero) while it lives: they would slow reverb tails
// to a crawl. Pd runs its DSP in that mode already, and writing the mode register costs more
// than a light module's whole block, so it is written only when the mode differs.
class denormals_flushed {
 public:
#if defined(__SSE__)
  static constexpr unsigned ftz_daz = 0x8040u;
  denormals_flushed() : saved_(_mm_getcsr()) {
    if ((saved_ & ftz_daz) != ftz_daz) _mm_setcsr(saved_ | ftz_daz);
  }
  ~denormals_flushed() {
    if ((saved_ & ftz_daz) != ftz_daz) _mm_setcsr(saved_);
  }

 private:
  unsigned saved_;
#elif defined(__aarch64__)
  static constexpr unsigned long long fz = 1ull << 24;
  denormals_flushed() {
    asm volatile("mrs %0, fpcr" : "=r"(saved_));
    if (!(saved_ & fz)) asm volatile("msr fpcr, %0" : : "r"(saved_ | fz));
  }
  ~denormals_flushed() {
    if (!(saved_ & fz)) asm volatile("msr fpcr, %0" : : "r"(saved_));
  }

 private:
  unsigned long long saved_;
#else
  denormals_flushed() {}
#endif
};

bool is_file(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool has_extension(const std::string& path) {
  const auto slash = path.find_last_of('/');
  const auto dot = path.find_last_of('.');
  return dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
}

// ELF objects this process can load.
#if UINTPTR_MAX > 0xffffffffu
using Ehdr = Elf64_Ehdr;
using Phdr = Elf64_Phdr;
using Dyn = Elf64_Dyn;
using Sym = Elf64_Sym;
constexpr unsigned char native_class = ELFCLASS64;
#else
using Ehdr = Elf32_Ehdr;
using Phdr = Elf32_Phdr;
using Dyn = Elf32_Dyn;
using Sym = Elf32_Sym;
constexpr unsigned char native_class = ELFCLASS32;
#endif
constexpr unsigned char native_data = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB;
#if defined(__x86_64__)
constexpr unsigned native_machine = EM_X86_64;
#elif defined(__aarch64__)
constexpr unsigned native_machine = EM_AARCH64;
#elif defined(__i386__)
constexpr unsigned native_machine = EM_386;
#elif defined(__arm__)
constexpr unsigned native_machine = EM_ARM;
#elif defined(__riscv)
constexpr unsigned native_machine = EM_RISCV;
#elif defined(__powerpc64__)
constexpr unsigned native_machine = EM_PPC64;
#else
constexpr unsigned native_machine = EM_NONE;  // not checked here; dlopen still refuses others
#endif

// Larger files are not taken for modules (the biggest of Faust's examples is a few MB).
constexpr off_t max_module_size = off_t{256} << 20;

// A shared object of this machine's class whose program headers and segments all lie inside
// the bytes: the dynamic loader maps segments straight from the file, and a part missing from
// it would fault (SIGBUS) when touched.
bool is_loadable_elf(const std::string& img) {
  if (img.size() < sizeof(Ehdr)) return false;
  Ehdr eh;
  std::memcpy(&eh, img.data(), sizeof eh);
  if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != native_class ||
      eh.e_ident[EI_DATA] != native_data || eh.e_ident[EI_VERSION] != EV_CURRENT || eh.e_type != ET_DYN ||
      (native_machine != EM_NONE && eh.e_machine != native_machine) || eh.e_phentsize != sizeof(Phdr) ||
      eh.e_phnum == 0 || eh.e_phnum == PN_XNUM)
    return false;
  const std::uint64_t size = img.size();
  if (eh.e_phoff > size || std::uint64_t{eh.e_phnum} * sizeof(Phdr) > size - eh.e_phoff) return false;
  bool load = false, dynamic = false;
  for (unsigned i = 0; i < eh.e_phnum; ++i) {
    Phdr ph;
    std::memcpy(&ph, img.data() + eh.e_phoff + i * sizeof(Phdr), sizeof ph);
    if (ph.p_filesz > 0 && (ph.p_offset > size || ph.p_filesz > size - ph.p_offset)) return false;
    if (ph.p_type == PT_LOAD) {
      if (ph.p_filesz > ph.p_memsz) return false;
      load = true;
    }
    if (ph.p_type == PT_DYNAMIC) dynamic = ph.p_filesz > 0;
    if (ph.p_type == PT_INTERP) return false;  // a program, not a library
  }
  return load && dynamic;
}

// Reads the dynamic symbol table of a checked image without loading it. Addresses are the
// file's own (unrelocated) ones, mapped through the loadable segments; every read is bounded.
class ElfSymbols {
 public:
  explicit ElfSymbols(const std::string& img) : img_(img) {
    Ehdr eh;
    std::memcpy(&eh, img.data(), sizeof eh);
    Phdr dyn{};
    for (unsigned i = 0; i < eh.e_phnum; ++i) {
      Phdr ph;
      std::memcpy(&ph, img.data() + eh.e_phoff + i * sizeof(Phdr), sizeof ph);
      if (ph.p_type == PT_LOAD) loads_.push_back(ph);
      if (ph.p_type == PT_DYNAMIC) dyn = ph;
    }
    for (std::uint64_t off = dyn.p_offset; off + sizeof(Dyn) <= dyn.p_offset + dyn.p_filesz; off += sizeof(Dyn)) {
      Dyn d;
      std::memcpy(&d, img.data() + off, sizeof d);
      if (d.d_tag == DT_NULL) break;
      switch (d.d_tag) {
        case DT_STRTAB: strtab_ = d.d_un.d_ptr; break;
        case DT_STRSZ: strsz_ = d.d_un.d_val; break;
        case DT_SYMTAB: symtab_ = d.d_un.d_ptr; break;
        case DT_GNU_HASH: gnu_hash_ = d.d_un.d_ptr; break;
        case DT_HASH: sysv_hash_ = d.d_un.d_ptr; break;
        default: break;
      }
    }
  }

  // True when the object defines `name` as a function it exports.
  bool defines_function(const char* name) const {
    if (!strtab_ || !symtab_) return false;
    if (gnu_hash_) return gnu_lookup(name);
    if (sysv_hash_) return sysv_lookup(name);
    return false;
  }

 private:
  template <class T>
  bool read(std::uint64_t addr, T& out) const {
    for (const auto& s : loads_)
      if (addr >= s.p_vaddr && addr - s.p_vaddr <= s.p_filesz && sizeof(T) <= s.p_filesz - (addr - s.p_vaddr)) {
        std::memcpy(&out, img_.data() + s.p_offset + (addr - s.p_vaddr), sizeof(T));
        return true;
      }
    return false;
  }
  bool matches(std::uint32_t index, const char* name) const {
    Sym sym;
    if (!read(symtab_ + std::uint64_t{index} * sizeof(Sym), sym)) return false;
    const std::size_t len = std::strlen(name);
    if (sym.st_name >= strsz_ || len >= strsz_ - sym.st_name) return false;
    for (std::size_t i = 0; i <= len; ++i) {
      char c;
      if (!read(strtab_ + sym.st_name + i, c) || c != name[i]) return false;
    }
    const unsigned type = sym.st_info & 0xf, bind = sym.st_info >> 4;
    return sym.st_shndx != SHN_UNDEF && type == STT_FUNC && (bind == STB_GLOBAL || bind == STB_WEAK);
  }
  bool gnu_lookup(const char* name) const {
    std::uint32_t head[4];  // buckets, first hashed symbol, bloom words, bloom shift
    for (int i = 0; i < 4; ++i)
      if (!read(gnu_hash_ + 4u * i, head[i])) return false;
    if (head[0] == 0) return false;
    std::uint32_t h = 5381;
    for (const char* p = name; *p; ++p) h = h * 33 + static_cast<unsigned char>(*p);
    const std::uint64_t buckets = gnu_hash_ + 16 + std::uint64_t{head[2]} * sizeof(std::uintptr_t);
    const std::uint64_t chains = buckets + 4ull * head[0];
    std::uint32_t index;
    if (!read(buckets + 4ull * (h % head[0]), index) || index < head[1]) return false;
    for (;; ++index) {
      std::uint32_t h2;
      if (!read(chains + 4ull * (index - head[1]), h2)) return false;
      if ((h | 1) == (h2 | 1) && matches(index, name)) return true;
      if (h2 & 1) return false;
    }
  }
  bool sysv_lookup(const char* name) const {
    std::uint32_t nbucket, nchain;
    if (!read(sysv_hash_, nbucket) || !read(sysv_hash_ + 4, nchain) || nbucket == 0) return false;
    std::uint32_t h = 0;
    for (const char* p = name; *p; ++p) {
      h = (h << 4) + static_cast<unsigned char>(*p);
      const std::uint32_t g = h & 0xf0000000u;
      if (g) h ^= g >> 24;
      h &= ~g;
    }
    std::uint32_t index;
    if (!read(sysv_hash_ + 8 + 4ull * (h % nbucket), index)) return false;
    for (std::uint32_t steps = 0; index != 0 && index < nchain && steps < nchain; ++steps) {
      if (matches(index, name)) return true;
      if (!read(sysv_hash_ + 8 + 4ull * nbucket + 4ull * index, index)) return false;
    }
    return false;
  }

  const std::string& img_;
  std::vector<Phdr> loads_;
  std::uint64_t strtab_ = 0, strsz_ = 0, symtab_ = 0, gnu_hash_ = 0, sysv_hash_ = 0;
};

// The whole content of a regular module file, read through one descriptor so that what is
// checked is what gets loaded; false for anything else. Never blocks on a FIFO or device.
bool read_module(const std::string& path, std::string& img) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return false;
  struct stat st;
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 && st.st_size <= max_module_size;
  if (ok) {
    try {
      img.assign(static_cast<std::size_t>(st.st_size), '\0');
    } catch (const std::bad_alloc&) {
      ok = false;
    }
  }
  std::size_t got = 0;
  while (ok && got < img.size()) {
    const ssize_t r = ::read(fd, img.data() + got, img.size() - got);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<std::size_t>(r);
  }
  ::close(fd);
  // A library that is not one of ours is never loaded: its initialisers would run in Pd.
  return ok && got == img.size() && is_loadable_elf(img) &&  // shrunk while read: refused
         ElfSymbols(img).defines_function(VEXMOR_MODULE_ENTRY);
}

bool write_all(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    done += static_cast<std::size_t>(w);
  }
  return true;
}

// dlopen of a private copy of img: a file of its own in a fresh directory only this process
// can write, removed again at once (the mapping keeps the code). Each copy gets a name never
// used before in this process, so the dynamic loader cannot hand back an earlier build by name.
// nullptr on failure.
void* load_private_copy(const std::string& img) {
  static std::atomic<unsigned long> serial{0};
  std::vector<std::string> bases;
  if (const char* t = std::getenv("TMPDIR"); t && t[0] == '/') bases.emplace_back(t);
  for (const char* b : {"/tmp", "/var/tmp", "/dev/shm"})  // a noexec one cannot map code
    if (std::find(bases.begin(), bases.end(), b) == bases.end()) bases.emplace_back(b);
  for (const auto& base : bases) {
    std::string dir = base + "/vexmor-XXXXXX";
    if (!::mkdtemp(dir.data())) continue;
    const std::string file = dir + "/module-" + std::to_string(++serial) + ".so";
    void* h = nullptr;
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
    if (fd >= 0) {
      const bool written = write_all(fd, img);
      if (::close(fd) == 0 && written) h = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (!h) ::dlerror();
      ::unlink(file.c_str());
    }
    ::rmdir(dir.c_str());
    if (h) return h;
  }
  return nullptr;
}

bool usable(const vexmor_module_v1* m) {
  return m && m->version == VEXMOR_MODULE_VERSION && m->size >= sizeof(vexmor_module_v1) &&
         (m->sample_size == sizeof(float) || m->sample_size == sizeof(double)) && m->create &&
         m->clone && m->destroy && m->num_inputs && m->num_outputs && m->compute && m->build_ui &&
         m->metadata;
}

// The loaded library for the module file as it is now; nullptr when the file is not a module
// of ours. dlerror() is cleared so nothing lingers for the host to print.
Library* open_library(const std::string& file) {
  std::string img;
  if (!read_module(file, img)) return nullptr;
  auto& libs = libraries();
  for (auto& lib : libs)
    if (lib->image == img) return lib.get();  // the same build is loaded already
  // A module built with -ffast-math switches the whole process to flush-to-zero when it is
  // loaded; the host's mode is kept, and modules get that mode only while they compute.
  fp_mode_guard keep;
  void* h = load_private_copy(img);
  if (!h) return nullptr;
  auto entry = reinterpret_cast<vexmor_module_fn>(::dlsym(h, VEXMOR_MODULE_ENTRY));
  const vexmor_module_v1* mod = entry ? entry() : nullptr;
  if (!usable(mod)) {
    ::dlerror();
    ::dlclose(h);
    return nullptr;
  }
  auto lib = std::make_unique<Library>();
  lib->image = std::move(img);
  lib->handle = h;
  lib->mod = mod;
  libs.push_back(std::move(lib));
  return libs.back().get();
}

void release_library(Library* lib) {
  if (--lib->instances > 0) return;
  void* h = lib->handle;
  auto& libs = libraries();
  libs.erase(std::find_if(libs.begin(), libs.end(), [lib](const auto& l) { return l.get() == lib; }));
  fp_mode_guard keep;
  ::dlclose(h);
}

}  // namespace

struct Dsp {
  Library* lib = nullptr;
  void* inst = nullptr;
  int inputs = 0;
  int outputs = 0;
  bool single = false;
  std::vector<void*> ins, outs;  // per-call pointer arrays, made once
  // Double precision: the matrices ins and outs point into now.
  const double* in_data = nullptr;
  const double* out_data = nullptr;
  int in_stride = -1, out_stride = -1;
  std::vector<float> scratch;    // single precision: inputs + outputs rows of single_chunk
};

namespace {

// Wraps a fresh module instance; takes over one reference to lib. nullptr on failure.
Dsp* make_dsp(Library* lib, void* inst) {
  if (!inst) return nullptr;
  const vexmor_module_v1* m = lib->mod;
  auto d = std::unique_ptr<Dsp>(new (std::nothrow) Dsp);
  if (!d) {
    m->destroy(inst);
    return nullptr;
  }
  d->lib = lib;
  d->inst = inst;
  d->inputs = std::max(0, m->num_inputs(inst));
  d->outputs = std::max(0, m->num_outputs(inst));
  d->single = m->sample_size == sizeof(float);
  try {
    d->ins.assign(static_cast<std::size_t>(d->inputs), nullptr);
    d->outs.assign(static_cast<std::size_t>(d->outputs), nullptr);
    if (d->single) {
      d->scratch.assign(static_cast<std::size_t>(d->inputs + d->outputs) * single_chunk, 0.0f);
      for (int i = 0; i < d->inputs; ++i) d->ins[i] = d->scratch.data() + i * single_chunk;
      for (int i = 0; i < d->outputs; ++i)
        d->outs[i] = d->scratch.data() + (d->inputs + i) * single_chunk;
    }
  } catch (const std::bad_alloc&) {
    m->destroy(inst);
    return nullptr;
  }
  ++lib->instances;
  ++live_count;
  return d.release();
}

// Builds the Item tree from the module's UI calls.
struct TreeBuilder {
  Item root;                  // synthetic holder of the top level
  std::vector<Item*> open;    // innermost group last
  std::vector<std::pair<void*, std::pair<std::string, std::string>>> pending;  // declares

  TreeBuilder() { open.push_back(&root); }

  Metadata take_meta(void* zone) {
    Metadata m;
    for (auto& [z, kv] : pending)
      if (z == zone) m.push_back(kv);
    pending.clear();
    return m;
  }
  Item& add(Item it) {
    open.back()->items.push_back(std::move(it));
    return open.back()->items.back();
  }
  void control(Kind k, const char* label, void* zone, bool single, double init, double min,
               double max, double step) {
    Item it;
    it.kind = k;
    it.label = label ? label : "";
    it.meta = take_meta(zone);
    it.ref = ControlRef{zone, single};
    it.init = init;
    it.min = min;
    it.max = max;
    it.step = step;
    add(std::move(it));
  }

  static TreeBuilder* self(void* ctx) { return static_cast<TreeBuilder*>(ctx); }
  bool single = false;

  static void open_group(void* ctx, int kind, const char* label) {
    auto* b = self(ctx);
    Item g;
    g.kind = kind == VEXMOR_TGROUP ? Kind::tgroup : kind == VEXMOR_HGROUP ? Kind::hgroup : Kind::vgroup;
    g.label = label ? label : "";
    if (g.label == "0x00") g.label.clear();  // Faust's name for an unlabelled group
    g.meta = b->take_meta(nullptr);
    b->open.push_back(&b->add(std::move(g)));
  }
  static void close_group(void* ctx) {
    auto* b = self(ctx);
    if (b->open.size() > 1) b->open.pop_back();
  }
  static void button(void* ctx, const char* l, void* z) {
    self(ctx)->control(Kind::button, l, z, self(ctx)->single, 0, 0, 0, 0);
  }
  static void checkbox(void* ctx, const char* l, void* z) {
    self(ctx)->control(Kind::checkbox, l, z, self(ctx)->single, 0, 0, 0, 0);
  }
  static void vslider(void* ctx, const char* l, void* z, double i, double lo, double hi, double s) {
    self(ctx)->control(Kind::vslider, l, z, self(ctx)->single, i, lo, hi, s);
  }
  static void hslider(void* ctx, const char* l, void* z, double i, double lo, double hi, double s) {
    self(ctx)->control(Kind::hslider, l, z, self(ctx)->single, i, lo, hi, s);
  }
  static void nentry(void* ctx, const char* l, void* z, double i, double lo, double hi, double s) {
    self(ctx)->control(Kind::nentry, l, z, self(ctx)->single, i, lo, hi, s);
  }
  static void hbargraph(void* ctx, const char* l, void* z, double lo, double hi) {
    self(ctx)->control(Kind::hbargraph, l, z, self(ctx)->single, 0, lo, hi, 0);
  }
  static void vbargraph(void* ctx, const char* l, void* z, double lo, double hi) {
    self(ctx)->control(Kind::vbargraph, l, z, self(ctx)->single, 0, lo, hi, 0);
  }
  static void declare(void* ctx, void* zone, const char* key, const char* value) {
    self(ctx)->pending.push_back({zone, {key ? key : "", value ? value : ""}});
  }

  // The outermost group; a module whose top level is not one group gets an unlabelled vgroup.
  Item result() && {
    if (root.items.size() == 1 && is_group(root.items.front().kind)) return std::move(root.items.front());
    root.kind = Kind::vgroup;
    return std::move(root);
  }
};

}  // namespace

const char* kind_name(Kind k) {
  switch (k) {
    case Kind::button: return "button";
    case Kind::checkbox: return "checkbox";
    case Kind::vslider: return "vslider";
    case Kind::hslider: return "hslider";
    case Kind::nentry: return "nentry";
    case Kind::vbargraph: return "vbargraph";
    case Kind::hbargraph: return "hbargraph";
    case Kind::vgroup: return "vgroup";
    case Kind::hgroup: return "hgroup";
    case Kind::tgroup: return "tgroup";
  }
  return "";
}

Dsp* faust_init(const std::string& path, int rate) {
  if (path.empty()) return nullptr;
  // A name with an extension is tried as given first; the library extensions follow.
  std::vector<std::string> candidates;
  if (has_extension(path)) candidates.push_back(path);
  for (const char* ext : {".so", ".dylib", ".dll"}) candidates.push_back(path + ext);
  for (const auto& file : candidates) {
    if (!is_file(file)) continue;
    Library* lib = open_library(file);
    if (!lib) continue;
    if (Dsp* d = make_dsp(lib, lib->mod->create(rate))) return d;
    if (lib->instances == 0) {  // nothing else holds it: unload again
      ++lib->instances;
      release_library(lib);
    }
    return nullptr;
  }
  return nullptr;
}

Dsp* faust_clone(Dsp* d) {
  if (!d) return nullptr;
  return make_dsp(d->lib, d->lib->mod->clone(d->inst));
}

void faust_exit(Dsp* d) {
  if (!d) return;
  Library* lib = d->lib;
  lib->mod->destroy(d->inst);
  delete d;
  --live_count;
  release_library(lib);
}

namespace {

// Out of line, as every path but the double-precision one: a block at rest keeps a short frame.
[[gnu::noinline]] void silence(const brevane::Matrix& out) {
  for (int r = 0; r < out.rows; ++r) std::fill_n(out.row(r), std::max(0, out.cols), 0.0);
}

[[gnu::noinline]] void point_rows(Dsp* d, const brevane::Matrix& in, const brevane::Matrix& out) {
  for (int i = 0; i < d->inputs; ++i) d->ins[i] = in.row(i);
  for (int i = 0; i < d->outputs; ++i) d->outs[i] = out.row(i);
  d->in_data = in.data;
  d->in_stride = in.stride;
  d->out_data = out.data;
  d->out_stride = out.stride;
}

[[gnu::noinline]] void compute_single(Dsp* d, const brevane::Matrix& in, const brevane::Matrix& out, int n) {
  const vexmor_module_v1* m = d->lib->mod;
  const denormals_flushed mode;
  for (int off = 0; off < n; off += single_chunk) {
    const int k = std::min(single_chunk, n - off);
    for (int i = 0; i < d->inputs; ++i) {
      const double* src = in.row(i) + off;
      float* dst = static_cast<float*>(d->ins[i]);
      for (int j = 0; j < k; ++j) dst[j] = static_cast<float>(src[j]);
    }
    m->compute(d->inst, k, d->ins.data(), d->outs.data());
    for (int i = 0; i < d->outputs; ++i) {
      const float* src = static_cast<const float*>(d->outs[i]);
      double* dst = out.row(i) + off;
      for (int j = 0; j < k; ++j) dst[j] = src[j];
    }
  }
}

}  // namespace

void faust_compute(Dsp* d, const brevane::Matrix& in, const brevane::Matrix& out) {
  if (!d) return;
  const int n = out.cols;
  if (n <= 0 || out.rows < d->outputs || in.rows < d->inputs || (d->inputs > 0 && in.cols < n)) {
    silence(out);
    return;
  }
  if (d->single) {
    compute_single(d, in, out, n);
    return;
  }
  // A host passes the same matrices block after block: the pointer arrays stand until they change.
  if (in.data != d->in_data || in.stride != d->in_stride || out.data != d->out_data ||
      out.stride != d->out_stride)
    point_rows(d, in, out);
  const denormals_flushed mode;
  d->lib->mod->compute(d->inst, n, d->ins.data(), d->outs.data());
}

Info faust_info(Dsp* d) {
  Info info;
  if (!d) return info;
  info.inputs = d->inputs;
  info.outputs = d->outputs;
  TreeBuilder b;
  b.single = d->single;
  const vexmor_ui_v1 ui = {&b,
                           TreeBuilder::open_group,
                           TreeBuilder::close_group,
                           TreeBuilder::button,
                           TreeBuilder::checkbox,
                           TreeBuilder::vslider,
                           TreeBuilder::hslider,
                           TreeBuilder::nentry,
                           TreeBuilder::hbargraph,
                           TreeBuilder::vbargraph,
                           TreeBuilder::declare};
  d->lib->mod->build_ui(d->inst, &ui);
  info.ui = std::move(b).result();
  return info;
}

Metadata faust_meta(Dsp* d) {
  Metadata meta;
  if (!d) return meta;
  const vexmor_meta_v1 m = {&meta, [](void* ctx, const char* key, const char* value) {
                              static_cast<Metadata*>(ctx)->emplace_back(key ? key : "", value ? value : "");
                            }};
  d->lib->mod->metadata(d->inst, &m);
  return meta;
}

int live_instances() { return live_count; }
int loaded_modules() { return static_cast<int>(libraries().size()); }

}  // namespace faust
