/* vexmor architecture: wraps one Faust-generated DSP class into a module that the vexmor
 * loader opens with dlopen. The module exports only vexmor_module(); no C++ type crosses
 * the library boundary.
 *
 * Compile the generated file with -DFAUSTFLOAT=float for single precision (with faust
 * -single), or leave FAUSTFLOAT alone for double precision (with faust -double). */

#include <new>

#if !defined(FAUSTFLOAT) && defined(__has_builtin)
#if __has_builtin(__builtin_bit_cast)
/* A double sample or control, as a type of its own. Were it double, every output sample
 * stored could, for the compiler, change the module's own double state (delay lines and
 * recursions), which it would then load again: recursive filters pay a store-to-load round
 * trip per sample. Its bits are held as an integer, since a double member would bring that
 * aliasing back; the bit-cast builtin keeps the value in a register (memcpy did not). The
 * loader reads and writes these as plain doubles: the layout is the same. */
struct vexmor_double {
  unsigned long long bits;
  vexmor_double() = default;
#if defined(__x86_64__) && !defined(__clang__)
  /* GCC, left to itself, moves an integer through integer registers: an output sample then
   * goes from its SSE register to the stack and back into an integer register before it is
   * stored (measured: 4 to 10 % of freeverb's, zitaRev's and filterBank's compute). Telling
   * it the bits are in the SSE register already lets it store them from there. */
  vexmor_double(double d) { asm("" : "=x"(bits) : "0"(d)); }
#else
  vexmor_double(double d) : bits(__builtin_bit_cast(unsigned long long, d)) {}
#endif
  operator double() const { return __builtin_bit_cast(double, bits); }
};
static_assert(sizeof(vexmor_double) == sizeof(double), "a double sample must be a double");
#define FAUSTFLOAT vexmor_double
#endif
#endif
#ifndef FAUSTFLOAT
#define FAUSTFLOAT double
#endif

#include <faust/dsp/dsp.h>
#include <faust/gui/UI.h>
#include <faust/gui/meta.h>

#include "vexmor_module.h"

<<includeIntrinsic>>

<<includeclass>>

namespace {

// Forwards the generated class's UI calls to the loader's C callbacks.
struct ui_forwarder final : UI {
  // Borrowed, not owned: the table only has to outlive the buildUserInterface call that uses this
  // forwarder.
  const vexmor_ui_v1* ui;
  explicit ui_forwarder(const vexmor_ui_v1* u) : ui(u) {}

  void openTabBox(const char* label) override { ui->open_group(ui->ctx, VEXMOR_TGROUP, label); }
  void openHorizontalBox(const char* label) override { ui->open_group(ui->ctx, VEXMOR_HGROUP, label); }
  void openVerticalBox(const char* label) override { ui->open_group(ui->ctx, VEXMOR_VGROUP, label); }
  void closeBox() override { ui->close_group(ui->ctx); }

  void addButton(const char* label, FAUSTFLOAT* zone) override { ui->button(ui->ctx, label, zone); }
  void addCheckButton(const char* label, FAUSTFLOAT* zone) override { ui->checkbox(ui->ctx, label, zone); }
  void addVerticalSlider(const char* label, FAUSTFLOAT* zone, FAUSTFLOAT init, FAUSTFLOAT min,
                         FAUSTFLOAT max, FAUSTFLOAT step) override {
    // The four numbers widen to double whatever FAUSTFLOAT is, but the zone goes out as a bare
    // address. The receiver must read and write it at the table's sample_size, 4 or 8 bytes.
    ui->vslider(ui->ctx, label, zone, init, min, max, step);
  }
  void addHorizontalSlider(const char* label, FAUSTFLOAT* zone, FAUSTFLOAT init, FAUSTFLOAT min,
                           FAUSTFLOAT max, FAUSTFLOAT step) override {
    ui->hslider(ui->ctx, label, zone, init, min, max, step);
  }
  void addNumEntry(const char* label, FAUSTFLOAT* zone, FAUSTFLOAT init, FAUSTFLOAT min,
                   FAUSTFLOAT max, FAUSTFLOAT step) override {
    ui->nentry(ui->ctx, label, zone, init, min, max, step);
  }
  void addHorizontalBargraph(const char* label, FAUSTFLOAT* zone, FAUSTFLOAT min, FAUSTFLOAT max) override {
    ui->hbargraph(ui->ctx, label, zone, min, max);
  }
  void addVerticalBargraph(const char* label, FAUSTFLOAT* zone, FAUSTFLOAT min, FAUSTFLOAT max) override {
    ui->vbargraph(ui->ctx, label, zone, min, max);
  }
  // Sound files are not supported by this host.
  void addSoundfile(const char*, const char*, Soundfile**) override {}
  void declare(FAUSTFLOAT* zone, const char* key, const char* value) override {
    ui->declare(ui->ctx, zone, key, value);
  }
};

// Does for declare statements what ui_forwarder does for controls, with the same borrowed table.
struct meta_forwarder final : Meta {
  const vexmor_meta_v1* meta;
  explicit meta_forwarder(const vexmor_meta_v1* m) : meta(m) {}
  void declare(const char* key, const char* value) override { meta->declare(meta->ctx, key, value); }
};

// Valid only for pointers from module_create or module_clone, which were converted to void* from
// exactly mydsp*.
mydsp* as_dsp(void* inst) { return static_cast<mydsp*>(inst); }

void* module_create(int rate) {
  // A failed allocation gives null here instead of an exception, which must not unwind into the
  // loader's C interface.
  mydsp* d = new (std::nothrow) mydsp();
  if (d) d->init(rate);
  return d;
}
// Copies no state: the source is asked only for its rate, so a clone of a 48000 Hz instance is
// module_create(48000), with controls at their defaults and cleared signal memory.
void* module_clone(void* inst) { return module_create(as_dsp(inst)->getSampleRate()); }
void module_destroy(void* inst) { delete as_dsp(inst); }
int module_num_inputs(void* inst) { return as_dsp(inst)->getNumInputs(); }
int module_num_outputs(void* inst) { return as_dsp(inst)->getNumOutputs(); }
// One pointer per channel. The casts convert no samples, so buffers must already hold FAUSTFLOAT:
// at double precision, n = 64 needs 512 bytes per channel.
void module_compute(void* inst, int n, void** ins, void** outs) {
  as_dsp(inst)->compute(n, reinterpret_cast<FAUSTFLOAT**>(ins), reinterpret_cast<FAUSTFLOAT**>(outs));
}
// The forwarder ends with this call, but the zones it hands out point into the instance and stay
// usable until module_destroy.
void module_build_ui(void* inst, const vexmor_ui_v1* ui) {
  ui_forwarder f(ui);
  as_dsp(inst)->buildUserInterface(&f);
}
void module_metadata(void* inst, const vexmor_meta_v1* meta) {
  meta_forwarder f(meta);
  as_dsp(inst)->metadata(&f);
}

// Filled by position, so the order must match vexmor_module_v1. Swapping entries of equal type,
// such as the two channel counts, would still compile.
const vexmor_module_v1 module_table = {
    VEXMOR_MODULE_VERSION,
    sizeof(vexmor_module_v1),
    sizeof(FAUSTFLOAT),
    module_create,
    module_clone,
    module_destroy,
    module_num_inputs,
    module_num_outputs,
    module_compute,
    module_build_ui,
    module_metadata,
};

}  // namespace

// C linkage keeps the name equal to VEXMOR_MODULE_ENTRY, and default visibility exports it even
// when the build hides other symbols. The table is static: callers never free it, and it is gone
// once the library is unloaded.
extern "C" __attribute__((visibility("default"))) const vexmor_module_v1* vexmor_module(void) {
  return &module_table;
}
