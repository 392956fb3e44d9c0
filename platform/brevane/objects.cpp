// Pd objects that stand for library objects: creation, messages, delayed deliveries, listened
// names, DSP blocks and deletion.
//
// Layout of an object: a signal object has its signal inlets (the first is Pd's main signal
// inlet, which every object of a "~" class has) and its signal outlets; the message outlet
// always comes last, to the right of the signal outlets. A float into the main signal inlet
// is its signal value, as usual in Pd; every other message there reaches the handler.
#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <map>
#include <memory>

#include "bridge.h"
#include "queue.h"
#include "samples.h"

namespace brevane::pd {

namespace {

struct Instance;

struct Pobj {
  t_object obj;
  t_float f;  // the main signal inlet's value when nothing is connected
  Instance* self;
};

// One listened name of one object. Pd's bind lists must not change while they deliver (a
// listener that unbinds and binds again there is reached again, without end), so a proxy is
// bound once, listening is a flag, and a deleted object's proxies are unbound and freed later,
// from the scheduler, by the reaper.
struct Proxy {
  t_pd pd;
  Instance* owner;  // nullptr once the object is gone
  t_symbol* name;
  bool listening;
};

struct Instance {
  Pobj* x = nullptr;  // nullptr once Pd has freed the object
  const ClassInfo* cls = nullptr;
  t_canvas* canvas = nullptr;
  Handler handler;
  bool signal = false;
  int inlets = 0;
  int outlets = 0;
  t_outlet* out = nullptr;
  t_clock* clock = nullptr;
  Value pending;
  std::vector<Proxy*> proxies;
  std::string file;
  int busy = 0;  // calls into the handler (or out of its outlet) under way

  // DSP: the input block, Pd's vectors (inlets, then outlets) and the run state.
  int width = 0;
  Buffer in;
  std::vector<t_sample*> vecs;
  int n = 0;
  bool run = false;
  bool warned = false;  // the block size mismatch was reported
  bool failed = false;  // the block handler threw: silence from then on
  t_clock* fail_clock = nullptr;
  // Sends made by the block handler, sent from flush_clock after the block (queue.h).
  SendQueue queue;
  t_clock* flush_clock = nullptr;
  bool queue_full_reported = false;
};

t_class* receiver_class = nullptr;
Instance* current = nullptr;
Instance* in_block = nullptr;  // the object whose block handler runs
auto& doomed = *new std::vector<Proxy*>;  // proxies of deleted objects, for the reaper
t_clock* reaper = nullptr;
char reaper_owner;
// Registered classes, made once and kept for the life of the process (never destroyed, so
// nothing runs at exit in an order Pd does not expect).
auto& classes = *new std::map<t_symbol*, std::unique_ptr<ClassInfo>>;

// Makes `i` the current object for the duration of a call.
struct Current {
  Instance* prev;
  explicit Current(Instance* i) : prev(current) { current = i; }
  ~Current() { current = prev; }
  Current(const Current&) = delete;
  Current& operator=(const Current&) = delete;
};

const char* class_name(const Instance* i) { return i->cls ? i->cls->name.c_str() : "brevane"; }

void reap(void*) {
  std::vector<Proxy*> now;
  now.swap(doomed);
  for (Proxy* p : now) {
    pd_unbind(&p->pd, p->name);
    pd_free(&p->pd);
  }
}

// After a call: an object that Pd freed meanwhile goes once nothing of it runs any more
// (its handler, and with it the DSP instances it holds, is released here).
void finish(Instance* i) {
  if (--i->busy == 0 && !i->x) delete i;
}

void schedule(Instance* i, const Delay& d) {
  // A newer delivery replaces the pending one; an infinite time never comes, so it cancels.
  clock_unset(i->clock);
  i->pending = Empty{};
  if (std::isnan(d.ms) || d.ms == std::numeric_limits<double>::infinity()) return;
  i->pending = d.message;
  clock_delay(i->clock, d.ms > 0 ? d.ms : 0);
}

// Calls the handler with one message and carries its reply out.
void deliver(Instance* i, const Value& message) {
  if (!i->handler.on_message) return;
  Reply r;
  ++i->busy;
  {
    Current cur(i);
    try {
      r = i->handler.on_message(message);
    } catch (const std::exception& e) {
      pd_error(i->x ? &i->x->obj : nullptr, "%s: %s", class_name(i), e.what());
    } catch (...) {
      pd_error(i->x ? &i->x->obj : nullptr, "%s: message failed", class_name(i));
    }
  }
  // What the outlet reaches may delete this object: stop at once when it does.
  for (const Value& m : r.messages) {
    if (!i->x) break;
    outlet_value(i->out, m);
  }
  if (i->x && r.delay) schedule(i, *r.delay);
  finish(i);
}

void tick(Instance* i) {
  Value m = std::move(i->pending);
  i->pending = Empty{};
  deliver(i, m);
}

// The block's sends, in the order they were made, at the logical time of the block. What they
// reach may delete the object: the rest is then dropped, as for an outlet.
void flush(Instance* i) {
  ++i->busy;
  AtomSink m;
  std::size_t pos = 0;
  while (i->x) {
    const char* receiver = i->queue.next(pos, m);
    if (!receiver) break;
    if (t_pd* target = gensym(receiver)->s_thing) m.to_target(target);
  }
  if (i->x && i->queue.dropped() > 0) {
    const std::size_t dropped = i->queue.dropped();
    const bool grew = i->queue.clear();
    if (grew || !i->queue_full_reported)
      pd_error(&i->x->obj, "%s: %zu messages of a DSP block dropped; room for %zu bytes now", class_name(i), dropped,
               i->queue.capacity());
    if (!grew) i->queue_full_reported = true;
  } else {
    i->queue.clear();
  }
  finish(i);
}

void report_failure(Instance* i) {
  if (i->x) pd_error(&i->x->obj, "%s: DSP block failed; output is silent", class_name(i));
}

// Receivers: a message on a listened name reaches the handler with the name first.
void through(Proxy* p, List args) {
  Instance* owner = p->owner;
  if (!owner || !p->listening) return;
  Value m = Apply{p->name->s_name, std::move(args)};
  deliver(owner, m);
}
void receiver_bang(Proxy* p) { through(p, {name("bang")}); }
void receiver_float(Proxy* p, t_float f) { through(p, {static_cast<double>(f)}); }
void receiver_symbol(Proxy* p, t_symbol* s) { through(p, {symbol(s->s_name)}); }
void receiver_list(Proxy* p, t_symbol*, int argc, t_atom* argv) { through(p, message_args(argc, argv)); }
void receiver_anything(Proxy* p, t_symbol* s, int argc, t_atom* argv) {
  List args{symbol(s->s_name)};
  for (int k = 0; k < argc; ++k) args.push_back(message_arg(argv[k]));
  through(p, std::move(args));
}

// Inlet messages.
void in_bang(Pobj* x) { deliver(x->self, name("bang")); }
void in_float(Pobj* x, t_float f) { deliver(x->self, static_cast<double>(f)); }
void in_symbol(Pobj* x, t_symbol* s) { deliver(x->self, symbol(s->s_name)); }
void in_list(Pobj* x, t_symbol*, int argc, t_atom* argv) { deliver(x->self, Value(message_args(argc, argv))); }
void in_anything(Pobj* x, t_symbol* s, int argc, t_atom* argv) {
  // A selector alone is a name (`write`, `reload`); with arguments an application.
  if (argc == 0)
    deliver(x->self, symbol(s->s_name));
  else
    deliver(x->self, Apply{s->s_name, message_args(argc, argv)});
}

// Opening the object (a click in run mode, or "Open" in its menu) shows its source file.
void obj_open(Pobj* x) {
  const Instance* i = x->self;
  if (i && !i->file.empty()) post("%s: %s", class_name(i), i->file.c_str());
}
void obj_click(Pobj* x, t_floatarg, t_floatarg, t_floatarg, t_floatarg, t_floatarg) { obj_open(x); }

void silence(t_sample* const* outs, int outlets, int from, int to) {
  for (int j = 0; j < outlets; ++j) std::fill(outs[j] + from, outs[j] + to, t_sample(0));
}

// One handler-sized chunk of Pd's block, at sample `off`; false when the block must stop
// here. The input is converted before the output is written, as Pd may hand the same
// vector for both.
bool run_chunk(Instance* i, int off) {
  t_sample* const* ins = i->vecs.data();
  t_sample* const* outs = ins + i->inlets;
  const int width = i->width;
  widen(ins, off, i->in.m.data, i->in.m.stride, i->inlets, width);
  const Matrix* m = nullptr;
  try {
    m = i->handler.on_block(i->in.m);
  } catch (...) {
    i->failed = true;
    if (i->fail_clock) clock_delay(i->fail_clock, 0);
  }
  // Deleted meanwhile: Pd's signal vectors are no longer ours to write.
  if (!i->x) return false;
  if (i->failed) {
    silence(outs, i->outlets, 0, i->n);
    return false;
  }
  if (m && m->data && m->rows >= i->outlets && m->cols >= width) {
    narrow(m->data, m->stride, outs, off, i->outlets, width);
    return true;
  }
  // The handler's rows, as far as it has them; silence for the rest.
  const int rows = m && m->data ? std::clamp(m->rows, 0, i->outlets) : 0;
  const int cols = rows > 0 ? std::clamp(m->cols, 0, width) : 0;
  if (cols > 0) narrow(m->data, m->stride, outs, off, rows, cols);
  silence(outs, rows, off + cols, off + width);
  silence(outs + rows, i->outlets - rows, off, off + width);
  return true;
}

t_int* obj_perform(t_int* w) {
  Instance* i = reinterpret_cast<Instance*>(w[1]);
  if (!i->run || i->failed) {
    silence(i->vecs.data() + i->inlets, i->outlets, 0, i->n);
    return w + 2;
  }
  // What the block handler's messages reach may delete the object: it stays until we are done.
  ++i->busy;
  Instance* const outer = in_block;
  in_block = i;
  {
    Current cur(i);
    // Pd's block may be a multiple of the handler's: run it once per chunk.
    for (int off = 0; off < i->n && run_chunk(i, off); off += i->width) {
    }
  }
  in_block = outer;
  if (i->flush_clock && !i->queue.empty()) clock_delay(i->flush_clock, 0);
  finish(i);
  return w + 2;
}

void obj_dsp(Pobj* x, t_signal** sp) {
  Instance* i = x->self;
  if (!i || !i->signal) return;
  const int main_inlets = std::max(1, i->inlets);
  for (int r = 0; r < i->inlets; ++r) i->vecs[r] = sp[r]->s_vec;
  for (int j = 0; j < i->outlets; ++j) i->vecs[i->inlets + j] = sp[main_inlets + j]->s_vec;
  i->n = sp[0]->s_n;
  i->run = static_cast<bool>(i->handler.on_block) && i->n % i->width == 0;
  if (i->handler.on_block && !i->run && !i->warned) {
    i->warned = true;
    pd_error(&x->obj, "%s: block size %d is not a multiple of %d; output is silent", class_name(i), i->n,
             i->width);
  }
  dsp_add(obj_perform, 1, reinterpret_cast<t_int>(i));
}

void obj_free(Pobj* x) {
  Instance* i = x->self;
  if (!i) return;
  x->self = nullptr;
  i->x = nullptr;
  for (Proxy* p : i->proxies) {
    p->owner = nullptr;
    p->listening = false;
    doomed.push_back(p);
  }
  i->proxies.clear();
  if (!doomed.empty()) {
    if (!reaper) reaper = clock_new(&reaper_owner, reinterpret_cast<t_method>(reap));
    clock_delay(reaper, 0);
  }
  clock_free(i->clock);
  clock_free(i->fail_clock);
  if (i->flush_clock) clock_free(i->flush_clock);
  i->clock = i->fail_clock = i->flush_clock = nullptr;
  if (i->busy == 0) delete i;  // else the running call finishes it
}

int block_width() {
  const int n = sys_getblksize();
  return n > 0 ? n : 10;
}

// Pd's creation method of every registered class.
void* obj_new(t_symbol* s, int argc, t_atom* argv) {
  ClassInfo* c = find_class(s);
  if (!c) return nullptr;
  const Creator* creator = find_creator(*c);
  if (!creator || !creator->fn) {
    pd_error(nullptr, "%s: no creation function %s", c->name.c_str(), c->fn.c_str());
    return nullptr;
  }
  if (creator->arity != Creator::varargs && argc != creator->arity) {
    pd_error(nullptr, "%s: %d creation argument%s expected, %d given", c->name.c_str(), creator->arity,
             creator->arity == 1 ? "" : "s", argc);
    return nullptr;
  }
  List args;
  args.reserve(argc);
  for (int k = 0; k < argc; ++k) args.push_back(creation_arg(argv[k]));

  Pobj* x = reinterpret_cast<Pobj*>(pd_new(c->cls));
  x->f = 0;
  auto* i = new Instance;
  x->self = i;
  i->x = x;
  i->cls = c;
  i->canvas = canvas_getcurrent();
  i->clock = clock_new(i, reinterpret_cast<t_method>(tick));
  i->fail_clock = clock_new(i, reinterpret_cast<t_method>(report_failure));

  std::optional<Object> made;
  ++i->busy;
  {
    Current cur(i);
    try {
      made = creator->fn(args);
    } catch (const std::exception& e) {
      pd_error(nullptr, "%s: %s", c->name.c_str(), e.what());
    } catch (...) {
      pd_error(nullptr, "%s: creation failed", c->name.c_str());
    }
  }
  --i->busy;
  if (made && made->signal && !c->signal) {
    pd_error(nullptr, "%s: a control class cannot make a signal object", c->name.c_str());
    made.reset();
  }
  // The inert handler is a failed creation too (its error line is out): Pd then keeps a
  // "couldn't create" box, which holds the object's connections until it is retyped.
  if (made && is_inert(made->handler)) made.reset();
  if (!made) {
    pd_free(&x->obj.ob_pd);  // obj_free releases the instance
    return nullptr;
  }

  i->handler = std::move(made->handler);
  i->signal = made->signal;
  if (i->signal) {
    i->inlets = std::max(0, made->inlets);
    i->outlets = std::max(0, made->outlets);
    for (int r = 1; r < i->inlets; ++r) inlet_new(&x->obj, &x->obj.ob_pd, &s_signal, &s_signal);
    for (int j = 0; j < i->outlets; ++j) outlet_new(&x->obj, &s_signal);
    i->width = block_width();
    i->in = Buffer(i->inlets, i->width);
    i->vecs.assign(static_cast<std::size_t>(i->inlets + i->outlets), nullptr);
    i->queue = SendQueue(SendQueue::initial_bytes);
    i->flush_clock = clock_new(i, reinterpret_cast<t_method>(flush));
  }
  i->out = outlet_new(&x->obj, nullptr);
  return x;
}

Proxy* find_proxy(Instance* i, t_symbol* s) {
  for (Proxy* p : i->proxies)
    if (p->name == s) return p;
  return nullptr;
}

}  // namespace

t_class* make_class(const std::string& name, bool signal, const std::string& help) {
  if (!receiver_class) {
    receiver_class = class_new(gensym("brevane-receiver"), nullptr, nullptr, sizeof(Proxy), CLASS_PD, A_NULL);
    class_addbang(receiver_class, reinterpret_cast<t_method>(receiver_bang));
    class_addfloat(receiver_class, reinterpret_cast<t_method>(receiver_float));
    class_addsymbol(receiver_class, reinterpret_cast<t_method>(receiver_symbol));
    class_addlist(receiver_class, reinterpret_cast<t_method>(receiver_list));
    class_addanything(receiver_class, reinterpret_cast<t_method>(receiver_anything));
  }
  t_class* c = class_new(gensym(name.c_str()), reinterpret_cast<t_newmethod>(obj_new),
                         reinterpret_cast<t_method>(obj_free), sizeof(Pobj), CLASS_DEFAULT, A_GIMME, A_NULL);
  if (!c) return nullptr;
  if (signal) {
    CLASS_MAINSIGNALIN(c, Pobj, f);
    class_addmethod(c, reinterpret_cast<t_method>(obj_dsp), gensym("dsp"), A_CANT, A_NULL);
  } else {
    class_addfloat(c, reinterpret_cast<t_method>(in_float));
  }
  class_addbang(c, reinterpret_cast<t_method>(in_bang));
  class_addsymbol(c, reinterpret_cast<t_method>(in_symbol));
  class_addlist(c, reinterpret_cast<t_method>(in_list));
  class_addanything(c, reinterpret_cast<t_method>(in_anything));
  class_addmethod(c, reinterpret_cast<t_method>(obj_click), gensym("click"), A_FLOAT, A_FLOAT, A_FLOAT, A_FLOAT,
                  A_FLOAT, A_NULL);
  class_addmethod(c, reinterpret_cast<t_method>(obj_open), gensym("menu-open"), A_NULL);
  class_sethelpsymbol(c, gensym(help.c_str()));
  return c;
}

ClassInfo* class_info(const std::string& name) {
  auto& slot = classes[gensym(name.c_str())];
  if (!slot) slot = std::make_unique<ClassInfo>();
  return slot.get();
}

ClassInfo* find_class(t_symbol* name) {
  auto it = classes.find(name);
  return it == classes.end() ? nullptr : it->second.get();
}

const Creator* find_creator(const ClassInfo& c) {
  if (!c.module) return nullptr;
  auto it = c.module->fns.find(c.fn);
  return it == c.module->fns.end() ? nullptr : &it->second;
}

std::string current_dir() {
  t_canvas* canvas = current ? current->canvas : canvas_getcurrent();
  if (!canvas) return std::string();
  t_symbol* dir = canvas_getdir(canvas);
  return dir ? dir->s_name : std::string();
}

void current_setfile(const std::string& path) {
  if (current) current->file = path;
}

void current_receive(const std::string& n) {
  if (!current || !current->x) return;
  t_symbol* s = gensym(n.c_str());
  Proxy* p = find_proxy(current, s);
  if (!p) {
    p = reinterpret_cast<Proxy*>(pd_new(receiver_class));
    p->owner = current;
    p->name = s;
    pd_bind(&p->pd, s);
    current->proxies.push_back(p);
  }
  p->listening = true;
}

void current_unreceive(const std::string& n) {
  if (!current) return;
  if (Proxy* p = find_proxy(current, gensym(n.c_str()))) p->listening = false;
}

bool queue_send(const std::string& receiver, const Value& message) {
  if (!in_block || in_block != current) return false;
  in_block->queue.push(receiver.c_str(), message);
  return true;
}

void current_error(const std::string& text) {
  pd_error(current && current->x ? &current->x->obj : nullptr, "%s", text.c_str());
}

}  // namespace brevane::pd
