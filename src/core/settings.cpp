#include "core/settings.h"

namespace vexmor {

void init_settings(float pd_samplerate, int pd_blocksize) {
  fn1 = 10;
  fn2 = 10;
  width = 0;
  height = 0;
  radio_sliders = 0;
  fake_buttons_flag = false;
  slider_nums_flag = true;
  // The fallback tests the whole number (a rate below 1 Hz is 0 too); a rate no int holds
  // (infinity) cannot be truncated and falls back as well.
  const bool fits = pd_samplerate >= 1 && pd_samplerate < 2147483648.0f;
  samplerate = fits ? static_cast<int>(pd_samplerate) : 48000;
  blocksize = pd_blocksize > 0 ? pd_blocksize : 10;
  synthdir = "dsp";
  verbose_ctrlmap = true;
  verbose_oscmap = true;
  update_time = 40;
  delay_time = 250;
  xfade = faust_init("lib/xfade", samplerate);
}

}  // namespace vexmor
