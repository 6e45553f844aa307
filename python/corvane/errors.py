"""The exceptions the package raises for the component's failures."""

__all__ = ["ArchiveError", "CRCError"]


class ArchiveError(Exception):
    """A call on the component failed.

    ``message`` is the component's own text ("LHA Scan failed", "Invalid index value" ...)
    and ``code`` the HRESULT it returned, as an unsigned 32-bit number.
    """

    def __init__(self, message: str, code: int = 0x80004005) -> None:
        super().__init__(message, code)
        self.message = message
        self.code = code

    def __str__(self) -> str:
        return self.message


class CRCError(ArchiveError):
    """A member's unpacked bytes do not match the CRC-16 its header holds."""
