// Process-wide settings, fixed by the start-up and only read afterwards.
#pragma once

#include <optional>
#include <string>

#include "core/dsp.h"

namespace vexmor {

inline constexpr const char* library_name = "vexmor";
inline constexpr const char* version = "0.10";

// Panel defaults.
inline int fn1 = 10;             ///< font size of widget labels
inline int fn2 = 10;             ///< font size of number boxes
inline int width = 0;            ///< panel wrapping width in pixels, 0 = none
inline int height = 0;           ///< panel wrapping height, 0 = none
inline int radio_sliders = 0;    ///< radio-button limit, 0 = off
inline bool fake_buttons_flag = false;
inline bool slider_nums_flag = true;

inline int samplerate = 48000;
inline int blocksize = 10;
inline std::string synthdir = "dsp";
inline bool verbose_ctrlmap = true;
inline bool verbose_oscmap = true;
inline int update_time = 40;     ///< ms between two reports of passive controls
inline int delay_time = 250;     ///< ms until a banged control returns to 0.0

/// The crossfade DSP ("lib/xfade"), or an empty handle when its load failed. Only cloned.
/// note: never destroyed, so that no release runs while the process exits and the module
/// library may already be gone.
inline faust_t& xfade = *new faust_t;

/// Sets every setting from Pd's sample rate and block size and loads the crossfade DSP from
/// "lib/xfade" relative to the working directory.
void init_settings(float pd_samplerate, int pd_blocksize);

}  // namespace vexmor
