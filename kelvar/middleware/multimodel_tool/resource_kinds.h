// -----------------------------------------------------------------------------
// File: resource_kinds.h
// -----------------------------------------------------------------------------
//
// What kind of resource a generation produced ("image", "video", "audio",
// "file") and its media type, judged from the service's content type, the
// URL's extension and, as a last resort, the model's name.
//
// Example:
//
//   InferResourceType("kling_v2", "");                      // "video"
//   InferResourceType("any", "https://cdn/x.MP4?sig=1");    // "video"
//   ResourceMediaType("https://cdn/x.png#frag");            // "image/png"
//
// Pure functions.

#ifndef KELVAR_MIDDLEWARE_MULTIMODEL_TOOL_RESOURCE_KINDS_H_
#define KELVAR_MIDDLEWARE_MULTIMODEL_TOOL_RESOURCE_KINDS_H_

#include <string>
#include <string_view>

namespace kelvar::middleware::multimodel_tool {

// The service's content type, trimmed and lower-cased: "image", "video",
// "audio" and "text" as they are; "file", "model", "3d" and "glb" give
// "file"; anything else "".
std::string NormalizeContentKind(std::string_view type);

// By the extension of the URL (lower-cased, without query or fragment);
// "" when it tells nothing.
std::string InferKindFromUrl(std::string_view url);

// InferKindFromUrl of `url` when it tells something; else by the model's
// name: video models, then audio models, then 3D models, else "image".
std::string InferResourceType(std::string_view model, std::string_view url);

// The media type by extension; "application/octet-stream" when unknown.
std::string ResourceMediaType(std::string_view url);

}  // namespace kelvar::middleware::multimodel_tool

#endif  // KELVAR_MIDDLEWARE_MULTIMODEL_TOOL_RESOURCE_KINDS_H_
