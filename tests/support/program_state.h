// The program's process-wide records, put back to how a test or a fuzz run
// starts: launch options, identity and record file image all zero, the
// dialog in input mode, not busy, nothing sent.
#pragma once

void reset_program_state();
