// The processing-lineage record of a running script: which process ran,
// under which title, by whom, when, with which parameters and on which
// source files.  The record of the innermost script running on a thread
// sits on that thread's extension stack while the script runs, so that
// data written during the run can carry its history in its metadata.
//
// The script engine constructs and destroys records (its sources define
// the constructor and the destructor); everything else only reads them.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

class IStack;

// A parameter's value as text and its kind: 0 string, 1 double, 2 integer.
struct StackLineageParameter {
  std::u16string value;
  int32_t type = 0;
};

struct StackLineage {
  // Fills the name, version, user, date and time and pushes the record's
  // address on the calling thread's extension stack.
  explicit StackLineage(const std::u16string &name);
  // Removes the entry of the calling thread's extension stack that holds
  // this record's address (the top one when every run ended in order).
  ~StackLineage();
  StackLineage(const StackLineage &) = delete;
  StackLineage &operator=(const StackLineage &) = delete;

  std::u16string wsName;
  std::u16string wsTitle;
  std::u16string wsDescription;
  std::u16string wsVersion;
  std::u16string wsUser;
  double dDate;
  double dTime;
  std::map<std::u16string, StackLineageParameter> mapParameters;
  std::map<std::u16string, int32_t> mapSources;
  // The user-metadata files this record has been written into, by name as
  // the writer was given it (exact comparison, plain code-unit order).
  std::map<std::u16string, bool> mapWritten;
  IStack *pStack;

  // The outputs of the run: iOutputState is 1 while vOutputs holds them, and
  // the first entry is the current output.
  struct Output {
    std::u16string wsFile;
    int32_t iKind = 0;
  };
  int32_t iOutputState = 0;
  std::vector<Output> vOutputs;
  // Copies the XML metadata file beside the current output (its name with
  // ".xml"; for kind 4 without the qualifiers that end a decorated name)
  // over target, when the record holds outputs, the current one is of that
  // kind, the file exists and its name differs from target without regard
  // to case.  The copy's result; false when nothing was copied.  Defined
  // with the metadata store's XML forms.
  bool bMigrateXML(const char *target, int32_t kind) const;
};
