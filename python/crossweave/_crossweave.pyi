# Types of the extension module that runs the plug-in; the package's functions wrap it.
from typing import Callable, Optional, Sequence, Tuple

import numpy as np
import numpy.typing as npt

__version__: str
coordinate_type: str
largest_position: float

class PluginNotFoundError(RuntimeError): ...

def planarize_arrays(
    xy: npt.NDArray[np.float64],
    edges: npt.NDArray[np.int64],
    mode: str,
    grid: float,
    threads: int,
    progress: Optional[Callable[[int, int], object]],
    interval: float,
) -> Tuple[npt.NDArray[np.float64], npt.NDArray[np.int64], npt.NDArray[np.int64],
           npt.NDArray[np.int64], bool]: ...
def load_plugins(folders: Sequence[str]) -> None: ...
def plugin_folders() -> list[str]: ...
def mode_available(mode: str) -> bool: ...
def plugin_loaded() -> bool: ...
