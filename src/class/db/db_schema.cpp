// The metadata schema of line-and-channel databases.
#include "db.h"

#include "meta/meta.h"
#include "sys/sys.h"
#include "trace.h"

namespace {

// Stores the token even when it is -1, so a failed step leaves -1 in its entry; the result says
// whether the step succeeded.
bool Keep(int32_t *entry, int32_t token) {
  *entry = token;
  return token != -1;
}

}  // namespace

int16_t sDatabase_SCHEMA(META *meta, DATABASE_SCHEMA *schema) {
  TRACE_FRAME();
  Assert_SYS(meta != nullptr && schema != nullptr);
  // Starts at the first member and spans the whole struct, relying on the 19 consecutive int32_t
  // fields that the header's static_assert checks.
  InitTokens_META(&schema->Database, static_cast<int32_t>(sizeof *schema));
  QUARLEX_SCHEMA core;
  DATA_SCHEMA data;
  if (sQuarlex_SCHEMA(meta, &core) != 0 || sData_SCHEMA(meta, &data) != 0) return 1;
  DATABASE_SCHEMA &s = *schema;
  // Type and flag tokens are looked up in this table by the kPd indexes.
  const int32_t *t = meta->tokens;
  // The spatial-data class is the first entry of its schema.
  if (!Keep(&s.Database, hCreateClass_SCHEMA(meta, data.tokens[0], "Database", "Database/Database metadata",
                                             nullptr, nullptr)) ||
      !Keep(&s.LinesClass, hCreateClass_SCHEMA(meta, s.Database, "Lines", "Database/Line Table", nullptr, nullptr)) ||
      !Keep(&s.ChannelsClass,
            hCreateClass_SCHEMA(meta, s.Database, "Channels", "Database/Channel Table", nullptr, nullptr)) ||
      !Keep(&s.Render, hCreateClass_SCHEMA(meta, s.Database, "Render", "Render Information", nullptr, nullptr)))
    return 1;
  const struct {
    int32_t *entry;
    const char *name;
    int32_t type;
  } fixed[] = {
      {&s.Lines, "Lines", t[kPdI4]},           {&s.Channels, "Channels", t[kPdI4]},
      {&s.MaxLines, "MaxLines", t[kPdI4]},     {&s.MaxChannels, "MaxChannels", t[kPdI4]},
      {&s.X_Channel, "X_Channel", t[kPdString]}, {&s.Y_Channel, "Y_Channel", t[kPdString]},
      {&s.Z_Channel, "Z_Channel", t[kPdString]},
  };
  // Passed by address as the Editable value, so zero marks each attribute as not editable.
  const uint32_t no = 0;  // a Bool value is read as 32 bits
  // For each of the seven: create under Database, mark not editable, add its data holder; a
  // failure returns 1, leaving later entries at -1.
  for (const auto &a : fixed) {
    if (!Keep(a.entry, hCreateAttribute_META(meta, a.name, s.Database, a.type)) ||
        sSetAttribValue_META(meta, *a.entry, t[kPdEditable], t[kPdBool], &no) != 0 ||
        sCreateDataHolder_SCHEMA(meta, s.Database, *a.entry) != 0)
      return 1;
  }
  const struct {
    int32_t *entry;
    const char *name;
    int32_t type;
  } render[] = {
      {&s.RenderAsLines, "RenderAsLines", t[kPdBool]}, {&s.Font, "Font", t[kPdString]},
      {&s.Size, "Size", t[kPdR4]},                     {&s.Symbol, "Symbol", t[kPdU2]},
      {&s.ColorAlpha, "ColorAlpha", t[kPdU1]},         {&s.ColorRed, "ColorRed", t[kPdU1]},
      {&s.ColorGreen, "ColorGreen", t[kPdU1]},         {&s.ColorBlue, "ColorBlue", t[kPdU1]},
  };
  // Render attributes get no editable flag and no data holder.
  for (const auto &a : render)
    if (!Keep(a.entry, hCreateAttribute_META(meta, a.name, s.Render, a.type))) return 1;
  return 0;
}
