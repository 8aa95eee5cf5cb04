/*
 * Puts the launch options, identity, record file image, dialog mode, busy count and sent flag back
 * to a test's starting values.
 */
#include "support/program_state.h"

#include "app/dialog.h"
#include "app/launch_options.h"
#include "app/registration.h"
#include "files/identity.h"
#include "files/record_file.h"

void reset_program_state() {
  launch_options = LaunchOptions{};
  player_identity = PlayerIdentity{};
  record_file_image = RecordFileImage{};
  dialog_mode = MODE_INPUT;
  busy_count = 0;
  sent_flag = 0;
}
