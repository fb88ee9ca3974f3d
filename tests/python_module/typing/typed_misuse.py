"""Misuses the stubs reject: an int is no str, a dbtype takes no slice."""
import oracle

count: str = oracle.connect("x").cursor().rowcount
part = oracle.NUMBER[0:2]
