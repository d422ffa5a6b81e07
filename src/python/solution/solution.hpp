// PySolution: the Python handle of a sample set, and the views of its rows.
#pragma once

#include <cstddef>
#include <optional>

#include "core/solution.hpp"
#include "python/binding/class.hpp"
#include "python/binding/entries.hpp"
#include "util/shared_handle.hpp"

namespace qvm::py {

using SolutionHandle = SharedHandle<Solution>;

struct SolutionPayload {
  SolutionHandle solution;
};

// A row of a solution: the payload of result and sample views.
struct SolutionRow {
  SolutionHandle solution;
  std::size_t row = 0;
};

// A position walking a solution: the payload of the iterators.
struct SolutionCursor {
  SolutionHandle solution;
  std::size_t row = 0;
  std::size_t next = 0;  // next row (result and samples iterators) or column
};

Class<SolutionPayload>& PySolution();
Class<SolutionRow>& PyResultView();
Class<SolutionCursor>& PyResultIterator();
Class<SolutionRow>& PySampleView();
Class<SolutionCursor>& PySampleIterator();
Class<SolutionCursor>& PySamplesIterator();

// A new PySolution around a new handle of the solution.
Ref create_solution_object(Solution solution);
// A PySolution, or an object whose `_s` holds one; else TypeError
// "Expected (Py)Solution".
SolutionHandle extract_solution(PyObject* object);
// A PySampleView's handle and row (no wrapper attribute); else the downcast
// error naming 'PySampleView'.
SolutionRow extract_sample_view(PyObject* object);

// Iterator and view objects over a handle.
Ref create_result_view(const SolutionHandle& solution, std::size_t row);
Ref create_result_iterator(const SolutionHandle& solution);
Ref create_samples_iterator(const SolutionHandle& solution);

// Method-table parts, one per file.
std::vector<PyMethodDef> solution_constructor_methods();  // constructors.cpp
std::vector<PyMethodDef> solution_statistics_methods();   // statistics.cpp
std::vector<PyMethodDef> solution_column_methods();       // columns.cpp
std::vector<PyMethodDef> solution_text_methods();         // text.cpp
std::vector<PyMethodDef> solution_encoding_methods();     // encoding.cpp
std::vector<PyMethodDef> solution_accessor_methods();     // accessors.cpp
std::vector<PyGetSetDef> solution_attributes();           // accessors.cpp

// Slots and bodies defined beside their area.
Ref solution_new(PyTypeObject* type, const Args& args);  // constructors.cpp
Ref solution_str(PyObject* self);                        // text.cpp
Ref solution_repr(PyObject* self);                       // text.cpp

}  // namespace qvm::py
