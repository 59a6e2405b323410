// The binary machine-description format: element tags and sizes, for its reader and its builder.
#pragma once

// Built-in types only, so that the freestanding kernel and host C++ read the same header.

// Element tags.
constexpr unsigned char MD_LIST_END = 0x00;
constexpr unsigned char MD_NODE = 'N';
constexpr unsigned char MD_NODE_END = 'E';
constexpr unsigned char MD_NOOP = ' ';
constexpr unsigned char MD_PROP_ARC = 'a';
constexpr unsigned char MD_PROP_VAL = 'v';
constexpr unsigned char MD_PROP_STR = 's';
constexpr unsigned char MD_PROP_DATA = 'd';

// The header's transport version (major 1, minor 0) and the sizes of the header and of an element.
constexpr unsigned MD_TRANSPORT_VERSION = 0x00010000;
constexpr unsigned long MD_HEADER_SIZE = 16;
constexpr unsigned long MD_ELEMENT_SIZE = 16;
