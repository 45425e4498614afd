// Part of the core bundle only when the manifest asks for frozen prototypes.
Object.freeze(Object.prototype);
