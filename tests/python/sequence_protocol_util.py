"""The interpreter's C sequence calls, as other native modules make them."""

import ctypes

_set_item = ctypes.pythonapi.PySequence_SetItem
_set_item.argtypes = [ctypes.py_object, ctypes.c_ssize_t, ctypes.py_object]
_set_item.restype = ctypes.c_int

_del_item = ctypes.pythonapi.PySequence_DelItem
_del_item.argtypes = [ctypes.py_object, ctypes.c_ssize_t]
_del_item.restype = ctypes.c_int


def sequence_set_item(obj, index, value):
    """PySequence_SetItem(obj, index, value); its error is raised."""
    return _set_item(obj, index, value)


def sequence_del_item(obj, index):
    """PySequence_DelItem(obj, index); its error is raised."""
    return _del_item(obj, index)
