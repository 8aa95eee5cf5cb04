/*
 * Fills ServicePaths from the ZQ_ environment variables, where an unset or empty variable leaves
 * the field as it was, and picks the write and read store locations, each falling back to the next
 * default.
 */
#include "service_paths.h"

#include "registration_store.h"

#include <cstdlib>

std::string ServicePaths::store() const {
  return store_location.empty() ? data_dir + "/" + STORE_FILE_NAME : store_location;
}

std::string ServicePaths::read_store() const {
  // With neither location set, readers open the same data_dir SQLite file the writer does.
  return read_store_location.empty() ? store() : read_store_location;
}

bool service_paths_from_environment(ServicePaths &paths) {
  const char *data = getenv("ZQ_DATA_DIR");
  const char *score = getenv("ZQ_SCORE_DIR");
  const char *store = getenv("ZQ_STORE");
  const char *read_store = getenv("ZQ_STORE_READ");
  if (data && *data)
    paths.data_dir = data;
  if (score && *score)
    paths.score_dir = score;
  if (store && *store)
    paths.store_location = store;
  if (read_store && *read_store)
    paths.read_store_location = read_store;
  // The folders may come from earlier values, not only the environment.
  return !paths.data_dir.empty() && !paths.score_dir.empty();
}
