// The few Pd calls the entry point makes itself (Pd exports them to every external).
#pragma once

extern "C" {
void post(const char* fmt, ...);
void error(const char* fmt, ...);
float sys_getsr(void);
int sys_getblksize(void);
}
