"""The door's load forms, one module a family; door_forms.py runs them."""
