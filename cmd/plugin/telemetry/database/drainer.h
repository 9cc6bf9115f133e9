// drainer: moves the host tool's recorded operations from the usage database
// to the collection service, and deletes what the service accepted.
//
//   lumbrook::Writer writer = lumbrook::NewWriter(baseUrl, endpoint);
//   database::Drainer drainer = database::NewDrainer(writer, log, database::NewDrainConfig(true, path));
//   errors::Status drained = drainer.Drain(deadline);
//   // "failed to connect to database", "failed to collect data from the database",
//   // "failed to send data" or "failed to drain database" on failure; the
//   // cause is logged at level 4 first.
//
// Only the table dral_cli_operations is read. Its rows are encoded into one
// JSON batch while they are read, posted, and then exactly the rows that were
// read are deleted: rows the host tool records meanwhile stay for the next
// run. No lock on the database is held across the upload.
#pragma once

#include <string>

#include "cmd/plugin/telemetry/lumbrook/writer.h"
#include "plugin-runtime/deadline/deadline.h"
#include "plugin-runtime/errors/errors.h"
#include "plugin-runtime/log/log.h"

namespace database {

class DrainConfig {
 public:
  DrainConfig(bool optIn, std::string dbPath) : optIn_(optIn), dbPath_(std::move(dbPath)) {}
  bool OptIn() const { return optIn_; }
  const std::string& DbPath() const { return dbPath_; }

 private:
  bool optIn_;
  std::string dbPath_;
};

DrainConfig NewDrainConfig(bool optIn, std::string dbPath);

class Drainer {
 public:
  // `lbWriter` is borrowed and must outlive the drainer.
  Drainer(lumbrook::BatchWriter& lbWriter, logging::LoggerImpl log, DrainConfig config)
      : lbWriter_(&lbWriter), log_(std::move(log)), config_(std::move(config)) {}

  // Does nothing when the user has not opted in. Every database statement
  // and the upload run under the deadline.
  errors::Status Drain(const deadline::Deadline& deadline);

 private:
  lumbrook::BatchWriter* lbWriter_;
  logging::LoggerImpl log_;
  DrainConfig config_;
};

Drainer NewDrainer(lumbrook::BatchWriter& lbWriter, logging::LoggerImpl log, DrainConfig config);

}  // namespace database
