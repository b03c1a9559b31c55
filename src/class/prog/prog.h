// prog: progress objects.
#pragma once

struct PROG;

void Destr_PROG(PROG *prog);
