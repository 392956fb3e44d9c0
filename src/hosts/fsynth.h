// "fsynth~": a polyphonic synth host, one DSP instance per voice, played by `note` and `bend`.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bridge/brevane.h"
#include "bridge/matrix.h"
#include "core/dsp.h"
#include "hosts/host_messages.h"
#include "hosts/host_tables.h"
#include "hosts/voices.h"

namespace vexmor {

/// The last component of a control path (the whole path when it has no "/").
std::string basename(const std::string& path);
/// Whether a control path names a voice control: its last component is "freq", "gain" or "gate".
bool is_voice_control(const std::string& path);
/// The frequency in Hz of a (fractional) MIDI note number: 440 * 2^((x - 69) / 12).
double midicps(double x);

/// The voice controls of one voice's instance; a zone of nullptr: the module has no such control.
struct voice_ctrls {
  faust::ControlRef freq, gain, gate;
};

/// What the synth form of the table build gives for a set of voices.
struct synth_tables {
  std::vector<voice_ctrls> vctrls;                    ///< per voice
  std::vector<std::vector<faust::ControlRef>> refs;   ///< per voice, in the order of `t->ctrls`
  std::shared_ptr<host_tables> t;                     ///< voice 0's table, defaults and maps
};

/// The state of one synth host. Voice i owns dsps[i], refs[i], vctrls[i], outs[i], reltime[i].
struct fsynth_state {
  host_state host;  ///< voice 0's tables and the shared flags
  host_ops ops;     ///< how the shared rules write controls, reload and switch active
  int nvoices = 0;
  int n_in = 0, n_out = 0;  ///< the first load's counts; the buffers are sized by them

  std::vector<faust_t> dsps;
  std::vector<std::vector<faust::ControlRef>> refs;
  std::vector<voice_ctrls> vctrls;

  voices voc;
  std::vector<double> reltime;  ///< Pd time of each voice's last note-off
  std::map<int, double> bends;  ///< channel => bend in semitones
  bool active = true;

  std::vector<brevane::Buffer> outs;        ///< one block per voice
  std::vector<brevane::Matrix> out_views;   ///< the matrices of `outs`, for mix
  brevane::Buffer out;                      ///< the sum of the voices, returned every block
  brevane::Buffer in1, out1;                ///< one-sample run of the gate retrigger
  std::vector<note_voice> bent, released;   ///< scratch lists, reserved for every voice
  brevane::Value note_off = brevane::apply("note", {0.0, 0.0, 0.0});  ///< all notes off, rewritten per note
};

/// The synth form of the table build over one UI description per voice: voice-control records,
/// per-voice control references (voice controls left out, bar graphs kept), voice 0's defaults
/// and maps with their assignment lines, the panel, the current values, the strip's state and
/// the bindings. The maps are completed without taking the bar graphs out.
synth_tables synth_create_gui(const std::string& instance, const strip_syms& strip, int nvoices,
                              const std::vector<faust::Item>& uis, const strip_state& shown = {});

/// The creation of "fsynth~" (dsp-name, instance-name, channel, voices). No result when the
/// channel or the voice count is not an integer; the inert object after an error (printed once).
std::optional<brevane::Object> fsynth_dsp(const brevane::Value& name, const brevane::Value& instance,
                                          const brevane::Value& chan, const brevane::Value& voices);

/// The creation function of "fsynth~" with its arity (four arguments), for the class table.
brevane::Creator fsynth_creator();

/// The message handler of a synth host (messages only; blocks go to fsynth_block).
brevane::Reply fsynth(fsynth_state& s, const brevane::Value& msg);
/// Runs every voice on `in` and returns their sum. Audio path: allocates nothing.
const brevane::Matrix* fsynth_block(fsynth_state& s, const brevane::Matrix& in);
/// Loads the module again into every voice; prints its own error line on failure.
void fsynth_reload(fsynth_state& s);

}  // namespace vexmor
