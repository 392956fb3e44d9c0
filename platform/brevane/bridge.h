// Internal to pd-brevane: what its files share. Only this part of the tree includes m_pd.h.
#pragma once

#include <m_pd.h>

#include <map>
#include <string>
#include <vector>

#include "bridge/brevane.h"
#include "convert.h"

namespace brevane::pd {

// Values and atoms (atoms.cpp).

/// A creation argument: a whole float becomes an integer, any other a double; a symbol a Name.
Value creation_arg(const t_atom& a);
/// An argument inside a message: floats become doubles, symbols Names.
Value message_arg(const t_atom& a);
/// Every atom as a message argument, in order.
List message_args(int argc, const t_atom* argv);

/// A value built into Pd atoms as convert() walks it (convert.h): selector and atoms, on the
/// stack for short messages. Sends what it holds through Pd's typed entry points.
struct AtomSink {
  static constexpr int local_atoms = 32;
  Kind kind = Kind::bang;
  t_symbol* selector = nullptr;  // for Kind::anything
  int n = 0;
  t_atom local[local_atoms];
  std::vector<t_atom> more;  // a longer message, whole

  void begin(Kind k, const char* sel);
  void number(float f);
  void symbol(const char* s);
  t_atom* atoms();
  void to_target(t_pd* target);
  void to_outlet(t_outlet* out);

 private:
  t_atom* slot();
};

/// Sends a value to a Pd object (a receiver's s_thing, a bind list...); nothing for the empty value.
void send_value(t_pd* target, const Value& v);
/// Sends a value to everything bound to a name.
void send_to_name(const char* receiver, const Value& v);
/// Sends a value out of an outlet; nothing for the empty value.
void outlet_value(t_outlet* out, const Value& v);

// Objects (objects.cpp).

/// A module handle's contents: the creation functions defined in it.
struct Module {
  std::map<std::string, Creator> fns;
};

/// One registered class: its Pd class and where its creation function lives.
struct ClassInfo {
  std::string name;
  t_class* cls = nullptr;
  Module* module = nullptr;
  std::string fn;
  bool signal = false;
};

/// Makes the Pd class for a registered class name (the receiver class too, on first use).
t_class* make_class(const std::string& name, bool signal, const std::string& help);
/// Finds the creation function of a class; nullptr when its module lacks it.
const Creator* find_creator(const ClassInfo& c);
/// The record of a class name, made empty on first use.
ClassInfo* class_info(const std::string& name);
/// The registered class of a Pd class name; nullptr for names not registered here.
ClassInfo* find_class(t_symbol* name);

// Services of the current object (objects.cpp).
std::string current_dir();
void current_setfile(const std::string& path);
void current_receive(const std::string& name);
void current_unreceive(const std::string& name);
void current_error(const std::string& text);
/// Inside a block handler: queues a send for after the block (never allocates) and is true;
/// anywhere else false, and the caller sends at once.
bool queue_send(const std::string& receiver, const Value& message);

}  // namespace brevane::pd
