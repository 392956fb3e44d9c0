/* The binary interface between a compiled module and the vexmor loader.
 *
 * A module is a shared library exporting one C function, vexmor_module(), that returns a
 * static table of function pointers. Only C types cross the boundary; the loader checks
 * `version` and `size` before using anything else. Zones are FAUSTFLOAT parameters of
 * `sample_size` bytes (sizeof(float) or sizeof(double)); samples have the same type. */
#ifndef VEXMOR_MODULE_H
#define VEXMOR_MODULE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VEXMOR_MODULE_VERSION 1u
#define VEXMOR_MODULE_ENTRY "vexmor_module"

/* Group kinds passed to open_group. */
enum { VEXMOR_TGROUP = 0, VEXMOR_HGROUP = 1, VEXMOR_VGROUP = 2 };

/* Receives a module's UI description in order. declare() calls come before the item they
 * describe: with that control's zone, or with a null zone for the group opened next. */
typedef struct vexmor_ui_v1 {
  void* ctx;
  void (*open_group)(void* ctx, int kind, const char* label);
  void (*close_group)(void* ctx);
  void (*button)(void* ctx, const char* label, void* zone);
  void (*checkbox)(void* ctx, const char* label, void* zone);
  void (*vslider)(void* ctx, const char* label, void* zone, double init, double min, double max, double step);
  void (*hslider)(void* ctx, const char* label, void* zone, double init, double min, double max, double step);
  void (*nentry)(void* ctx, const char* label, void* zone, double init, double min, double max, double step);
  void (*hbargraph)(void* ctx, const char* label, void* zone, double min, double max);
  void (*vbargraph)(void* ctx, const char* label, void* zone, double min, double max);
  void (*declare)(void* ctx, void* zone, const char* key, const char* value);
} vexmor_ui_v1;

/* Receives a module's declare statements in order. */
typedef struct vexmor_meta_v1 {
  void* ctx;
  void (*declare)(void* ctx, const char* key, const char* value);
} vexmor_meta_v1;

typedef struct vexmor_module_v1 {
  uint32_t version;     /* VEXMOR_MODULE_VERSION */
  uint32_t size;        /* sizeof(vexmor_module_v1) as the module was built */
  uint32_t sample_size; /* sizeof(FAUSTFLOAT): 4 or 8 */
  /* A new instance initialised at `rate` Hz; null on failure. */
  void* (*create)(int rate);
  /* A fresh instance of the same module at the same rate; null on failure. */
  void* (*clone)(void* inst);
  void (*destroy)(void* inst);
  int (*num_inputs)(void* inst);
  int (*num_outputs)(void* inst);
  /* Runs n samples; ins and outs hold num_inputs and num_outputs FAUSTFLOAT pointers. */
  void (*compute)(void* inst, int n, void** ins, void** outs);
  void (*build_ui)(void* inst, const vexmor_ui_v1* ui);
  void (*metadata)(void* inst, const vexmor_meta_v1* meta);
} vexmor_module_v1;

/* The entry point every module exports. */
typedef const vexmor_module_v1* (*vexmor_module_fn)(void);

#ifdef __cplusplus
}
#endif

#endif
