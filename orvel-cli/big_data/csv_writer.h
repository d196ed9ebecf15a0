// -----------------------------------------------------------------------------
// File: csv_writer.h
// -----------------------------------------------------------------------------
//
// CSV records the way spreadsheet tools and common CSV readers expect them:
// comma separator, LF line ends, no byte-order mark; a field is quoted (inner
// quotes doubled) when it holds a comma, a quote, CR or LF, when it begins
// with white space, or when it is exactly \. ; every other field, the empty
// one included, is written bare. The one exception is a record whose only
// field is empty: it is written as "" so that it is no empty line, which
// readers would skip.
//
// Example:
//
//   std::string line;
//   AppendCsvRecord(&line, {"a", "x,y", ""});   // a,"x,y",\n
//   AppendCsvRecord(&line, {""});               // ""\n

#ifndef ORVEL_CLI_BIG_DATA_CSV_WRITER_H_
#define ORVEL_CLI_BIG_DATA_CSV_WRITER_H_

#include <string>
#include <string_view>
#include <vector>

namespace orvel::big_data {

bool CsvFieldNeedsQuotes(std::string_view field);
void AppendCsvField(std::string* out, std::string_view field);
// The fields joined by commas, then a line feed ("" and a line feed for a
// single empty field).
void AppendCsvRecord(std::string* out, const std::vector<std::string>& fields);

}  // namespace orvel::big_data

#endif  // ORVEL_CLI_BIG_DATA_CSV_WRITER_H_
