// db: the metadata schema of line-and-channel databases and their line
// selections.
//
// A database describes itself and how it is drawn in a metadata object;
// sDatabase_SCHEMA adds the database classes and attributes to one and
// answers their tokens.  Line selections are made by the data-access side
// of a database; this system only destroys them, when a script's
// resources are cleaned up.
#pragma once
#include <cstdint>

struct META;
struct MP;

// The database schema tokens, each -1 until its node is had.
struct DATABASE_SCHEMA {
  int32_t Database, LinesClass, ChannelsClass, Render;  // classes
  int32_t Lines, Channels, MaxLines, MaxChannels;       // I4 attributes of Database
  int32_t X_Channel, Y_Channel, Z_Channel;              // String attributes of Database
  int32_t RenderAsLines, Font, Size;                    // Bool, String, R4 attributes of Render
  int32_t ColorAlpha, ColorRed, ColorGreen, ColorBlue;  // U1 attributes of Render
  int32_t Symbol;                                       // U2 attribute of Render
};
static_assert(sizeof(DATABASE_SCHEMA) == 19 * sizeof(int32_t));

// Loads the core and spatial-data schemas into the metadata object and
// finds or creates the database classes under the spatial-data class and
// their attributes (the seven of Database not editable, each with a data
// holder in Database).  0, or 1 at the first step that fails, with the
// tokens from there on -1.
int16_t sDatabase_SCHEMA(META *meta, DATABASE_SCHEMA *schema);

// A line selection: the tag, then the pool it came from; the rest belongs
// to its creator.
constexpr uint32_t kSelectTag_DB = 0x34523423u;
struct DB_SELECT {
  uint32_t tag;
  MP *pool;
};

// Frees the selection to its pool; a null or foreign handle is a fatal
// assertion.
void DestrSelect_DB(void *selection);
