// Which request goes where: registrations to the registration writer, the
// pages made per request to a page maker, anything else refused.
#pragma once

#include "registration_store.h"
#include "registration_writer.h"

#include <memory>

// A store connection of this worker's, opened on first use and again after
// it failed to open.
bool worker_store(std::unique_ptr<RegistrationStore> &store);

// Answers one request; a registration's job is taken by the registration
// writer (job is empty afterwards), which answers it.
void handle(std::unique_ptr<RegistrationJob> &job,
            std::unique_ptr<RegistrationStore> &store);
