// Internal to pd-brevane: what its files share. Only this part of the tree includes m_pd.h.
#pragma once

#include <m_pd.h>

#include <map>
#include <string>
#include <vector>

#include "bridge/brevane.h"

namespace brevane::pd {

// Values and atoms (atoms.cpp).

/// A creation argument: a whole float becomes an integer, any other a double; symbols a Name or Text.
Value creation_arg(const t_atom& a);
/// An argument inside a message: floats become doubles, symbols a Name or Text.
Value message_arg(const t_atom& a);
/// Every atom as a message argument, in order.
List message_args(int argc, const t_atom* argv);

/// A value as a Pd message: selector and atoms. False for the empty value (nothing to send).
/// Numbers go out as floats, a Name or Text alone as a selector without arguments (bang for
/// "bang"), a List as a list, an Apply as its head with its arguments. Elements that are lists
/// or applications are spliced in flat; empty elements are left out.
bool to_message(const Value& v, t_symbol*& selector, std::vector<t_atom>& atoms);
/// Sends a value to a Pd object (a receiver's s_thing, a bind list...).
void send_value(t_pd* target, const Value& v);
/// Sends a value out of an outlet.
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

}  // namespace brevane::pd
