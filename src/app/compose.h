#pragma once
#include <string>

#include "cgi/request_error.h"
#include "params/param_info.h"
#include "util/gd_image.h"

// Draws every layer of the request's picture. Returns no picture and sets
// `err` when a server-side fault prevents it.
GdImage compose_picture(PARAM_INFO var, RequestError* err);

// Composes the picture and writes the header (with `fields`, header lines
// each ending in "\r\n") and the PNG to cgiOut.
RequestError make_image(PARAM_INFO var, const std::string& fields = "");
