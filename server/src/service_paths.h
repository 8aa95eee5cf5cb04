// Where the ranking service keeps its files and its store. The responder
// and the admin command take them from their options or from the
// environment:
//   ZQ_DATA_DIR   the SQLite store "zq.sqlite" and the temporary copies of
//                 the page while it is written; never served
//   ZQ_SCORE_DIR  served as "/score/": the page, ranking.json and the
//                 acceptance marker; on the same file system as ZQ_DATA_DIR,
//                 so that a finished page is renamed into place
//   ZQ_STORE      the store when it is not ZQ_DATA_DIR/zq.sqlite: another
//                 SQLite file, or a PostgreSQL connection string
//                 ("postgresql://user@host/db" or "host=... dbname=...")
//   ZQ_STORE_READ where the responder reads the pages from when it is not
//                 ZQ_STORE: a PostgreSQL standby that replicates ZQ_STORE
#pragma once

#include <string>

struct ServicePaths {
  std::string data_dir;
  std::string score_dir;
  std::string store_location;      // "" for data_dir/zq.sqlite
  std::string read_store_location; // "" for the store itself
  std::string store() const;
  std::string read_store() const;
};

// The folders from the environment; false when either is unset or empty.
bool service_paths_from_environment(ServicePaths &paths);
