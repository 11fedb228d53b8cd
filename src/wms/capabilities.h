#pragma once
// The capabilities document of the map service, in the form of WMS 1.3.0
// or of 1.1.1: the service, its operations and formats, and the layers
// with their CRSs, bounding boxes, TIME dimension, styles and legends.
#include <ctime>
#include <string>

// The service's own address as clients call it ("http://host/cgi-bin/lgtwms.cgi"),
// from the web server's variables (HTTPS, HTTP_HOST or SERVER_NAME and
// SERVER_PORT, SCRIPT_NAME).
std::string service_url();

// The capabilities of `version` ("1.3.0" or "1.1.1") at time `now`.
std::string capabilities_xml(const std::string& version, const std::string& url, time_t now);

// Text with XML's five special characters escaped.
std::string xml_escape(const std::string& s);

// The grid's bounding box in an offered CRS, easting first; false when
// PROJ cannot give it.
struct OfferedCrs;
bool grid_bounds(const OfferedCrs& crs, double* minx, double* miny, double* maxx, double* maxy);
