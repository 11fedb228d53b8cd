#pragma once
// The map service's entry: reads the request from the environment, answers
// on cgiOut, returns the process exit status.
#include <ctime>
#include <string>

#include "cgi/request_error.h"
#include "wms/kvp.h"
#include "wms/map_image.h"

int wmsMain();

// How a refused map request is answered: an XML exception report, or a
// picture with the message written in it, or an empty picture.
enum class ExceptionMode { kXml, kInImage, kBlank };

// The parsed requests, for the tests: the frame, layers and styles of a
// GetMap (`version` "1.3.0" or "1.1.1"), and the pixel of a GetFeatureInfo.
MapRequest parse_map_request(const Kvp& kvp, const std::string& version, bool need_format, WmsError* err);
ExceptionMode parse_exception_mode(const Kvp& kvp);
// The version a request speaks: the one named for GetCapabilities after
// negotiation, "1.3.0" or "1.1.1".
std::string negotiated_version(const Kvp& kvp, bool capabilities, WmsError* err);

// The exception report of `version`.
std::string exception_xml(const std::string& version, const WmsError& err);
