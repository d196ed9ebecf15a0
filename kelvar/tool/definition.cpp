/*
 * Default schema writing: it builds Parameters() afresh on every call and writes it.
 */
#include "kelvar/tool/definition.h"

#include <nlohmann/json.hpp>

#include "platform/json/json.h"

namespace kelvar::tool {

void Definition::AppendParameters(std::string* out) const { platform::json::Append(out, Parameters()); }

}  // namespace kelvar::tool
