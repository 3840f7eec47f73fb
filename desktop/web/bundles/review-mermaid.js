// Mermaid as the review renderer loads it: a module whose pieces (the diagram kinds among them)
// are scripts of their own, each evaluated in a task of its own.
export { default } from 'mermaid';
